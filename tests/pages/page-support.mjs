// What every page test needs: the program in browser mode with the desktop seam (so no file
// manager ever opens), Chromium, and a record of what the page asked of the program.
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { startProgram, launchBrowser, callOperation, freshDataDir } from '../support/program.mjs';
import { eventually } from '../support/wait.mjs';

export { eventually, expectText, expectValue, expectCount, expectVisible, expectRead } from '../support/wait.mjs';

export async function openSession() {
  const dataDir = freshDataDir();
  const script = path.join(dataDir, 'desktop-script.txt');
  writeFileSync(script, '');
  const program = await startProgram({ dataDir, args: ['--desktop-script', script] });
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  const dialogs = [];
  const pageErrors = [];
  const apiCalls = [];
  page.on('dialog', (d) => {
    // A page with unsaved changes asks before it is left; the tests that open a page afresh
    // mean to leave it.
    if (d.type() === 'beforeunload') { d.accept().catch(() => {}); return; }
    dialogs.push(d.type() + ': ' + d.message());
    d.dismiss().catch(() => {});
  });
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('request', (request) => {
    const match = /^\/api\/(\w+)$/.exec(new URL(request.url()).pathname);
    if (match) apiCalls.push({ name: match[1], args: JSON.parse(request.postData() || '[]') });
  });

  return {
    program, page, dialogs, pageErrors, apiCalls,

    /// Calls an operation directly, as a second way to see what was stored.
    async call(name, args = []) {
      const { status, body } = await callOperation(program, name, args);
      if (status !== 200) throw new Error(`${name}: HTTP ${status} ${JSON.stringify(body)}`);
      return body;
    },

    /// Opens the start page on a tab and waits until the tab's first read has finished.
    async open(tab) {
      // A jump to the same address with only a fragment would not load the page again.
      await page.goto('about:blank');
      await page.goto(`${program.url}&tab=${tab}`);
      const frame = page.frameLocator(`#frame-${tab}`);
      await frame.locator('html[data-loaded="true"]').waitFor({ state: 'attached' });
      return frame;
    },

    /// The frame object of a tab, for evaluating inside it.
    frame(tab) {
      return page.frame({ name: tab });
    },

    calls(name) {
      return apiCalls.filter((c) => c.name === name);
    },

    /// Requests to open a folder that reached the desktop seam.
    openedFolders() {
      const log = script + '.log';
      if (!existsSync(log)) return [];
      return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
        .filter((entry) => entry.kind === 'open_folder');
    },

    async close() {
      await browser.close();
      await program.stop();
    },
  };
}

/// Element nodes in a frame that our pages never create themselves: a sign that text was
/// taken for markup somewhere.
export async function injectedElements(frame) {
  // The Kunden page's own frame with the customer's documents is the one frame we make.
  return frame.evaluate(() => document.querySelectorAll('img, script:not([src]), iframe:not(#documents-frame), object, embed, svg').length);
}

/// Runs `action` in a tab and waits for the message it brings up; returns the message's text.
/// The banner of an earlier action is put away first (as its close button would), so an old
/// message is never taken for the answer to this one; the text is read together with its
/// kind, before a success message can fade.
export async function messageAfter(frame, action, kind = 'success') {
  const region = frame.locator('#message');
  await region.evaluate((el) => { el.hidden = true; });
  await action();
  const shown = await eventually(async () => {
    const now = await region.evaluate((el) => (el.hidden ? null : { className: el.className, text: el.innerText }));
    assert.ok(now, 'a message in the page');
    return now;
  });
  assert.match(shown.className, new RegExp(`\\bmessage-${kind}\\b`), shown.text);
  return shown.text;
}

/// What sticks out of a dialog or message box: the labels of buttons outside its edges, and a
/// note when its content is wider than the box. Empty when everything fits.
export async function overflowing(box) {
  return box.evaluate((node) => {
    const outer = node.getBoundingClientRect();
    const out = [...node.querySelectorAll('button')].filter((b) => {
      const r = b.getBoundingClientRect();
      return r.left < outer.left - 0.5 || r.right > outer.right + 0.5 || r.top < outer.top - 0.5 || r.bottom > outer.bottom + 0.5;
    }).map((b) => b.textContent.trim());
    if (node.scrollWidth > node.clientWidth) out.push(`content ${node.scrollWidth} px wide in ${node.clientWidth} px`);
    return out;
  });
}

/// Waits until a tab's page has settled: ready, and no call or action still running.
export async function settled(frame) {
  await frame.waitForFunction(() => {
    // A frame between two documents has neither yet: not settled, asked again.
    if (!document.documentElement || !document.body) return false;
    const cls = document.documentElement.classList;
    return document.body.dataset.ready === 'true' && !cls.contains('is-busy') && !cls.contains('is-acting');
  });
}

/// Opens `tab` in the start page and waits until its page has settled; returns its frame.
export async function showTab(page, tab) {
  await page.locator(`#tab-${tab}`).click();
  await page.locator(`#frame-${tab}`).waitFor();
  await page.waitForFunction((name) => Boolean(window.frames[name] && window.frames[name].document.body
    && window.frames[name].document.body.dataset.ready === 'true'), tab);
  const frame = page.frame({ name: tab });
  await settled(frame);
  return frame;
}
