// Databases of their own for the PostgreSQL tests, on the server that DRUCKKONTOR_TEST_POSTGRES
// names (tools/test starts a throwaway one), made and read with Debian's psql.
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';

const NOT_SET = 'DRUCKKONTOR_TEST_POSTGRES is not set: tools/test starts a throwaway PostgreSQL 15 '
  + 'server for these tests (tools/postgres-for-tests start)';
const PREFIX = 'dk_test_';
let counter = 0;

function serverUrl() {
  const url = process.env.DRUCKKONTOR_TEST_POSTGRES;
  if (!url) throw new Error(NOT_SET);
  return url;
}

/// The same URL with `database` as its path; query and fragment stay.
function withDatabase(url, database) {
  const parsed = new URL(url);
  parsed.pathname = '/' + database;
  return parsed.toString();
}

function databaseOf(url) {
  return decodeURIComponent(new URL(url).pathname.replace(/^\//, ''));
}

/// Runs psql on `url` with `args`; resolves to its standard output. Never asks for a password
/// and reads no ~/.psqlrc, so that nothing waits for a terminal or changes the output.
function psql(url, args) {
  return new Promise((resolve, reject) => {
    execFile('psql', ['-X', '-w', '-q', '-v', 'ON_ERROR_STOP=1', ...args, url], {
      env: { ...process.env, PGCONNECT_TIMEOUT: process.env.PGCONNECT_TIMEOUT || '10' },
      maxBuffer: 64 * 1024 * 1024,
    }, (err, stdout, stderr) => {
      if (err?.code === 'ENOENT') {
        reject(new Error('psql not found: install postgresql-client-15 (tools/setup does)'));
      } else if (err) {
        reject(new Error(`psql on ${url} failed: ${stderr.trim() || err.message}`));
      } else {
        resolve(stdout);
      }
    });
  });
}

/// Creates a new, empty database with a name no other test uses and resolves to its URL: the
/// server's URL with the database's name as its path.
export async function freshDatabase() {
  const server = serverUrl();
  counter += 1;
  const name = `${PREFIX}${process.pid}_${counter}_${randomBytes(3).toString('hex')}`;
  await psql(server, ['-c', `CREATE DATABASE "${name}"`]);
  return withDatabase(server, name);
}

/// Drops a database that freshDatabase made, closing what is still connected to it; any other
/// database is left alone. Best effort, for clean-up: never rejects.
export async function dropDatabase(url) {
  try {
    const name = databaseOf(url);
    if (!name.startsWith(PREFIX) || !/^[a-z0-9_]+$/.test(name)) return;
    const server = process.env.DRUCKKONTOR_TEST_POSTGRES || withDatabase(url, 'postgres');
    await psql(server, ['-c', `DROP DATABASE IF EXISTS "${name}" WITH (FORCE)`]);
  } catch {
    // Clean-up only: the throwaway server goes with its folder anyway.
  }
}

/// Runs `sql` on the database at `url` and resolves to its rows, each an array of the columns'
/// texts (NULL as ''). For checks on what the program stored: a value holding a tab or a line
/// break does not come back whole.
export async function psqlQuery(url, sql) {
  const out = await psql(url, ['-A', '-t', '-F', '\t', '-c', sql]);
  if (out === '') return [];
  return out.replace(/\n$/, '').split('\n').map((line) => line.split('\t'));
}
