// How a desk comes to its database and what it does without one: a URL with a password is
// refused before anything starts, `datenbank.conf` names the database as the option does, a
// number another desk filed is refused as on one desk, and with the server out of reach the
// program answers every call, files nothing and says why in German.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { callOperation, freshDataDir, startProgram } from '../support/program.mjs';
import {
  documentArgs, filesOf, op, postgres, refusedAsFiled, runToExit, startDesk, stopKeeping, succeed, withDatabase, YEAR,
} from './desks.mjs';

const SECRET = 'Geheim-4711';

/// The URL with a password put in after the user name.
function withPassword(url) {
  return url.replace('postgresql://druckkontor@', `postgresql://druckkontor:${SECRET}@`);
}

/// A port on 127.0.0.1 where nothing listens: one the system just gave out and took back.
async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

describe('desks and their database', () => {
  it('refuses a database URL that carries a password, before it serves or copies anything', { timeout: 120000 }, async () => {
    await withDatabase(async (url, pg) => {
      const secretUrl = withPassword(url);
      assert.notEqual(secretUrl, url, `the test server's URL has the form postgresql://druckkontor@…: ${url}`);
      const cases = [
        { name: 'the option', args: ['--serve', '--port', '0', '--database', secretUrl] },
        { name: 'a password parameter', args: ['--serve', '--port', '0', '--database', `${url}?password=${SECRET}`] },
        { name: 'datenbank.conf', args: ['--serve', '--port', '0'], conf: `database = ${secretUrl}\n` },
        { name: 'a copy', args: ['--copy-to', secretUrl], single: true },
      ];
      for (const c of cases) {
        const dataDir = freshDataDir();
        try {
          if (c.single) {
            // A folder with something to copy, so that only the password stands in the way.
            const single = await startProgram({ dataDir });
            await succeed(single, 'save_customer_py', [{ company: 'Müller & Söhne' }]);
            await stopKeeping(single);
          }
          if (c.conf) writeFileSync(path.join(dataDir, 'datenbank.conf'), c.conf);
          // The lock on the data folder is taken first; its file is all a start may leave.
          const entries = () => readdirSync(dataDir).filter((name) => name !== '.druckkontor.lock').sort();
          const before = entries();
          const done = await runToExit(c.single ? ['--data', dataDir, ...c.args] : c.args, { cwd: dataDir });
          assert.notEqual(done.code, 0, `${c.name}: ${done.stdout}`);
          assert.doesNotMatch(done.stdout, /http:\/\//, `${c.name}: nothing served`);
          assert.match(done.stderr, /Passwort|Kennwort/, `${c.name}: ${done.stderr}`);
          assert.ok(!done.stderr.includes(SECRET) && !done.stdout.includes(SECRET), `${c.name}: the password is not repeated: ${done.stderr}`);
          assert.deepEqual(entries(), before, `${c.name}: the data folder is as it was`);
        } finally {
          rmSync(dataDir, { recursive: true, force: true });
        }
      }
      assert.deepEqual(await pg.psqlQuery(url, "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"), [['0']],
        'nothing was made in the database');
    });
  });

  it('takes the database from datenbank.conf in the data folder as from the option', { timeout: 120000 }, async () => {
    await withDatabase(async (url, pg) => {
      const dataDir = freshDataDir();
      writeFileSync(path.join(dataDir, 'datenbank.conf'), `database = ${url}\n`);
      let byConf = null;
      let byOption = null;
      try {
        byConf = await startProgram({ dataDir });
        assert.deepEqual(await op(byConf, 'database_status'), { success: true, shared: true, problem: '' });
        await succeed(byConf, 'save_customer_py', [{ firstname: 'Jürgen', lastname: 'Weiß', city: 'München' }]);
        assert.deepEqual(await pg.psqlQuery(url, 'SELECT lastname FROM customers'), [['Weiß']]);
        const [customer] = await op(byConf, 'get_customers');
        const number = await op(byConf, 'get_next_doc_number_py', ['rechnung']);
        assert.equal((await op(byConf, 'save_document_py', documentArgs('rechnung', customer, number))).success, true);

        byOption = await startDesk(url);
        assert.deepEqual(await op(byOption, 'get_customers'), [customer]);
        assert.equal(await op(byOption, 'get_next_doc_number_py', ['rechnung']), `RE-${YEAR}-002`);
      } finally {
        await stopKeeping(byConf);
        await stopKeeping(byOption);
        rmSync(dataDir, { recursive: true, force: true });
        if (byOption) rmSync(byOption.dataDir, { recursive: true, force: true });
      }
    });
  });

  it('refuses a number another desk filed, as one desk refuses its own, and proposes the next', { timeout: 120000 }, async () => {
    await withDatabase(async (url) => {
      let a = null;
      let b = null;
      try {
        a = await startDesk(url);
        b = await startDesk(url);
        await succeed(a, 'save_customer_py', [{ company: 'Müller & Söhne', city: 'Berlin' }]);
        const [customer] = await op(b, 'get_customers');
        // Both pages were opened before either desk filed.
        assert.equal(await op(a, 'get_next_doc_number_py', ['rechnung']), `RE-${YEAR}-001`);
        assert.equal(await op(b, 'get_next_doc_number_py', ['rechnung']), `RE-${YEAR}-001`);
        const first = await op(a, 'save_document_py', documentArgs('rechnung', customer, `RE-${YEAR}-001`));
        assert.equal(first.success, true, JSON.stringify(first));

        const refused = await op(b, 'save_document_py', documentArgs('rechnung', customer, `RE-${YEAR}-001`, { name: 'Andere Arbeit' }));
        assert.ok(refusedAsFiled(refused), JSON.stringify(refused));
        assert.equal(typeof refused.error, 'string');
        assert.match(refused.error, new RegExp(`RE-${YEAR}-001`));
        assert.deepEqual(filesOf(b.dataDir).files.size, 0, 'B wrote nothing of the refused invoice');
        assert.equal(await op(b, 'get_next_doc_number_py', ['rechnung']), `RE-${YEAR}-002`);
        // Also the number's check before saving knows it.
        assert.equal((await op(b, 'find_filed_number', [`RE-${YEAR}-001`])).filed, true);
      } finally {
        await stopKeeping(a);
        await stopKeeping(b);
        for (const program of [a, b]) if (program) rmSync(program.dataDir, { recursive: true, force: true });
      }
    });
  });

  it('with the server out of reach starts, answers every call, files nothing and names the database server', { timeout: 120000 }, async () => {
    await postgres(); // the same premise as every test here
    const url = `postgresql://druckkontor@127.0.0.1:${await closedPort()}/druckkontor`;
    const desk = await startDesk(url);
    let next = null;
    try {
      const customer = { id: 1, customer_number: 'KD-10001', company: 'Müller & Söhne', city: 'Berlin' };
      const calls = [
        ['save_document_py', documentArgs('rechnung', customer, `RE-${YEAR}-001`)],
        ['save_customer_py', [{ company: 'Jäger GmbH' }]],
        ['list_documents', [{}]],
        ['add_payment', [`RE-${YEAR}-001`, { date: `${YEAR}-01-02`, amount: '1,00' }]],
      ];
      for (const [name, args] of calls) {
        const { status, body } = await callOperation(desk, name, args);
        assert.equal(status, 200, `${name}: ${JSON.stringify(body)}`);
        assert.equal(body.success, false, `${name}: ${JSON.stringify(body)}`);
        // Where the pages read the reason.
        assert.equal(typeof body.error, 'string', `${name}: ${JSON.stringify(body)}`);
        assert.match(body.error, /Datenbankserver/, `${name}: ${body.error}`);
      }
      next = await callOperation(desk, 'get_next_doc_number_py', ['rechnung']);
      // What the pages show at their top.
      const status = await op(desk, 'database_status');
      assert.equal(status.shared, true);
      assert.match(status.problem, /Datenbankserver/);

      const { files, temporary } = filesOf(desk.dataDir);
      assert.deepEqual({ files: [...files.keys()], temporary }, { files: [], temporary: 0 }, 'nothing filed in Kunden');
    } finally {
      await desk.stop();
    }
    // Nor can a data folder be copied there; the copy says why and ends.
    const single = await startProgram();
    try {
      await succeed(single, 'save_customer_py', [{ company: 'Müller & Söhne' }]);
      await stopKeeping(single);
      const copied = await runToExit(['--data', single.dataDir, '--copy-to', url]);
      assert.notEqual(copied.code, 0, copied.stdout);
      assert.match(copied.stderr, /Datenbankserver/, copied.stderr);
    } finally {
      await single.stop();
    }
    // The numbers are given by the database: without it, the desk's own folder knows only
    // its own filings and would propose a number another desk may have filed long ago.
    assert.ok(next.status === 500 || next.body?.success === false, `no number proposed: ${next.status} ${JSON.stringify(next.body)}`);
    assert.match(next.body.error, /Datenbankserver/);
  });
});
