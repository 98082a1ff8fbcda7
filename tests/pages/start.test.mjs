// The start page: tabs, the address that chooses one, and the token that must survive.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession } from './page-support.mjs';

describe('start page', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const selected = () => s.page.locator('[role="tab"][aria-selected="true"]').innerText();

  it('switches tabs without reloading them, keeping typed input and the token', async () => {
    const kunden = await s.open('kunden');
    await kunden.locator('#search').fill('halb getippt');
    await s.page.getByRole('tab', { name: 'Firmendaten' }).click();
    const firma = s.page.frameLocator('#frame-firmendaten');
    await firma.locator('html[data-loaded="true"]').waitFor({ state: 'attached' });
    assert.equal(await selected(), 'Firmendaten');
    assert.equal(await s.page.locator('#frame-kunden').isHidden(), true);
    assert.equal(await s.page.title(), 'Druckkontor – Firmendaten');
    const hash = new URL(s.page.url()).hash;
    assert.match(hash, new RegExp(`token=${s.program.token}`));
    assert.match(hash, /tab=firmendaten/);

    await s.page.getByRole('tab', { name: 'Kunden' }).click();
    assert.equal(await kunden.locator('#search').inputValue(), 'halb getippt');
    assert.equal(await s.page.locator('iframe').count(), 2, 'a frame is made once and kept');
    assert.equal(await firma.locator('#message.message-error').count(), 0, 'operations reached the program');
  });

  it('takes the tab from the fragment or the query, and falls back to Kunden', async () => {
    const cases = [
      [`${s.program.base}/?tab=einstellungen#token=${s.program.token}`, 'Einstellungen'],
      [`${s.program.base}/index.html?tab=kunden#token=${s.program.token}&tab=firmendaten`, 'Firmendaten'],
      [`${s.program.base}/#tab=kalkulator&token=${s.program.token}`, 'Kalkulator'],
      [`${s.program.base}/#token=${s.program.token}&tab=gibtsnicht`, 'Kunden'],
    ];
    for (const [url, tab] of cases) {
      await s.page.goto('about:blank');
      await s.page.goto(url);
      assert.equal(await selected(), tab, url);
      assert.equal(await s.page.locator(`#frame-${tab.toLowerCase()}`).isVisible(), true, url);
    }
    // The token read from the fragment reaches the program from every tab page.
    const frame = s.page.frameLocator('#frame-kunden');
    await frame.locator('html[data-loaded="true"]').waitFor({ state: 'attached' });
    assert.equal(await frame.locator('#message.message-error').count(), 0);
  });

  it('walks the tab bar with the arrow keys and opens a tab with Enter', async () => {
    await s.open('kunden');
    await s.page.getByRole('tab', { name: 'Kunden' }).focus();
    await s.page.keyboard.press('ArrowRight');
    await s.page.keyboard.press('ArrowRight');
    assert.equal(await s.page.evaluate(() => document.activeElement.textContent), 'Belege');
    await s.page.keyboard.press('ArrowRight');
    assert.equal(await s.page.evaluate(() => document.activeElement.textContent), 'Firmendaten');
    await s.page.keyboard.press('Enter');
    assert.equal(await selected(), 'Firmendaten');
    await s.page.keyboard.press('ArrowLeft');
    await s.page.keyboard.press('End');
    assert.equal(await s.page.evaluate(() => document.activeElement.textContent), 'Einstellungen');
  });

  it('runs our pages under the content security policy without a violation or script error', async () => {
    const violations = [];
    const listener = (m) => { if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text()); };
    s.page.on('console', listener);
    for (const tab of ['kunden', 'belege', 'firmendaten', 'einstellungen']) await s.open(tab);
    s.page.off('console', listener);
    assert.deepEqual(violations, []);
    assert.deepEqual(s.pageErrors, []);
  });
});
