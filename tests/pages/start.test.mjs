// The start page: tabs, the address that chooses one, and the token that must survive.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, expectText, expectValue, expectCount, expectVisible, expectRead } from './page-support.mjs';

describe('start page', () => {
  let s;
  before(async () => { s = await openSession(); });
  after(async () => { await s.close(); });

  const selectedTab = () => s.page.locator('[role="tab"][aria-selected="true"]');
  // A tab by its label, a frame by its id.
  const focused = () => s.page.evaluate(() => {
    const active = document.activeElement;
    return active.tagName === 'IFRAME' ? active.id : active.textContent;
  });

  it('switches tabs without reloading them, keeping typed input and the token', async () => {
    const kunden = await s.open('kunden');
    await kunden.locator('#search').fill('halb getippt');
    await s.page.getByRole('tab', { name: 'Firmendaten' }).click();
    const firma = s.page.frameLocator('#frame-firmendaten');
    await firma.locator('html[data-loaded="true"]').waitFor({ state: 'attached' });
    await expectText(selectedTab(), 'Firmendaten');
    await expectVisible(s.page.locator('#frame-kunden'), false);
    await expectRead(() => s.page.title(), 'Druckkontor – Firmendaten');
    const hash = await expectRead(() => new URL(s.page.url()).hash, /tab=firmendaten/);
    assert.match(hash, new RegExp(`token=${s.program.token}`));

    await s.page.getByRole('tab', { name: 'Kunden' }).click();
    await expectVisible(s.page.locator('#frame-kunden'), true);
    await expectValue(kunden.locator('#search'), 'halb getippt');
    await expectCount(s.page.locator('iframe'), 2, 'a frame is made once and kept');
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
      await expectText(selectedTab(), tab, url);
      await expectVisible(s.page.locator(`#frame-${tab.toLowerCase()}`), true, url);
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
    await expectRead(focused, 'Kalkulator');
    await s.page.keyboard.press('ArrowRight');
    await expectRead(focused, 'Belege');
    await s.page.keyboard.press('ArrowRight');
    await expectRead(focused, 'Firmendaten');
    // Enter opens the tab and moves the keyboard into its page once that has loaded.
    await s.page.keyboard.press('Enter');
    await expectText(selectedTab(), 'Firmendaten');
    await expectRead(focused, 'frame-firmendaten');
    // Back in the tab bar the keys walk on from the open tab.
    await selectedTab().focus();
    await s.page.keyboard.press('ArrowLeft');
    await expectRead(focused, 'Belege');
    await s.page.keyboard.press('End');
    await expectRead(focused, 'Einstellungen');
    await s.page.keyboard.press('Home');
    await expectRead(focused, 'Kunden');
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

  it('names how many invoices are overdue and what is open on them, and shows them in Belege', async () => {
    const overdue = s.page.locator('#overdue');
    await s.open('kunden');
    await expectVisible(overdue, false);
    await s.call('save_preference_py', ['paymentDays', '14']);
    const customer = { id: 1, customer_number: 'KD-10001', lastname: 'Berg' };
    const d = new Date(Date.now() - 30 * 24 * 3600 * 1000);
    const date = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    for (const number of ['RE-2020-801', 'RE-2020-802']) {
      const project = { number, name: 'Halter', date };
      const content = { items: [{ name: 'Teil', qty: 1, price: 100, total: 100 }], subTotal: 100, netTotal: 100, tax: true, total: 119,
        calculator: { docType: 'rechnung', project, customer } };
      assert.equal((await s.call('save_document_py', ['rechnung', customer, project, content])).success, true);
    }
    await s.call('add_payment', ['RE-2020-801', { date, amount: '19,00' }]);
    await s.call('set_document_paid', ['RE-2020-802', date]);

    await s.open('kunden');
    await expectText(overdue, '1 Rechnung überfällig: 100,00 €');
    await overdue.click();
    await expectText(selectedTab(), 'Belege');
    const belege = s.page.frameLocator('#frame-belege');
    await expectValue(belege.locator('#f-payment'), 'ueberfaellig');
    await expectCount(belege.locator('#rows tr[data-number]'), 1);
    await expectText(belege.locator('#rows tr[data-number="RE-2020-801"] td.payment'), 'überfällig seit 16 Tagen, 100,00 € offen');
    assert.deepEqual(s.pageErrors, []);
  });

  it('draws the year at a glance from the sums Belege shows, and a month opens Belege filtered to it', async () => {
    const customer = { id: 1, customer_number: 'KD-10001', lastname: 'Berg' };
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    const project = { number: 'RE-2020-803', name: 'Neu', date: today };
    const content = { items: [{ name: 'Teil', qty: 1, price: 50, total: 50 }], subTotal: 50, netTotal: 50, tax: true, total: 59.5,
      calculator: { docType: 'rechnung', project, customer } };
    assert.equal((await s.call('save_document_py', ['rechnung', customer, project, content])).success, true);
    const earlier = new Date(Date.now() - 30 * 24 * 3600 * 1000);

    await s.open('kunden');
    await s.page.locator('#btn-overview').click();
    const chart = s.page.locator('dialog.overview[open] #overview-chart');
    await chart.waitFor();
    assert.equal(await s.page.locator('#overview-overdue').textContent(), 'Überfällig: 1 Rechnung, 100,00 € offen.');
    for (const day of [now, earlier]) {
      const year = day.getFullYear();
      const month = day.getMonth() + 1;
      const which = year === now.getFullYear() ? 'current' : 'previous';
      const sums = (await s.call('list_documents', [{ year: String(year), month: String(month).padStart(2, '0') }])).sums;
      const bar = chart.locator(`g.month[data-month="${month}"] g.bar-${which}`);
      const figures = await bar.evaluate((g) => [g.dataset.year, g.dataset.invoiced, g.dataset.open, g.dataset.paid].map(Number));
      assert.deepEqual(figures, [year, Math.round(sums.total * 100), Math.round(sums.open * 100),
        Math.round((sums.total - sums.open) * 100)], `${month}/${year}`);
      assert.ok(figures[1] > 0, `something was invoiced in ${month}/${year}`);
    }
    const box = await s.page.locator('dialog.overview[open]').boundingBox();
    assert.ok(box.width <= 1400 && box.height <= 900, 'readable at 1400 × 900 without scrolling');

    const month = now.getMonth() + 1;
    await chart.locator(`g.month[data-month="${month}"]`).click();
    await expectText(selectedTab(), 'Belege');
    const belege = s.page.frameLocator('#frame-belege');
    await expectValue(belege.locator('#f-month'), String(month).padStart(2, '0'));
    await expectValue(belege.locator('#f-year'), String(now.getFullYear()));
    await expectRead(() => belege.locator('#rows tr[data-number="RE-2020-803"]').count(), 1);
    assert.deepEqual(s.pageErrors, []);
  });
});
