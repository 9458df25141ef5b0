// Two pages open on one program (a phone and a desktop browser): a change made in one,
// to the list or to the settings, reaches the other without a reload.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, streamer } = require('./lib/harness');

const STREAMERS = [
  streamer('20250101000001', { name: '甲' }),
  streamer('20250101000002', { name: '乙' }),
];

describe('pages follow each other', () => {
  const suite = pageSuite();

  async function twoPages(options) {
    const ombrix = await suite.startOmbrix(options);
    const desktop = await suite.openPage(ombrix);
    const phone = await suite.openPage(ombrix, { viewport: { width: 390, height: 844 } });
    for (const { page } of [desktop, phone]) await page.locator('.streamer-card').nth(1).waitFor();
    // Both listen to the program's events before anything is changed.
    for (const { page } of [desktop, phone]) {
      await page.waitForFunction(() => document.getElementById('connection-banner').classList.contains('hidden'));
    }
    return { ombrix, desktop, phone };
  }

  const names = (page) => page.locator('.streamer-card .streamer-name').allTextContents();

  test('an add, a removal and a change of strategy on one page show on the other', async () => {
    const { desktop, phone } = await twoPages({ streamers: STREAMERS, chrome: 'missing' });

    await desktop.page.locator('.tab', { hasText: '添加主播' }).click();
    await desktop.page.fill('#streamer-urls', 'https://live.douyin.com/7300000001');
    await desktop.page.click('#btn-add');
    await phone.page.waitForFunction(() => document.querySelectorAll('.streamer-card').length === 3);
    assert.equal((await names(phone.page)).length, 3);

    desktop.dialogs.answers.push(true);
    await desktop.page.locator('.tab', { hasText: '主播列表' }).click();
    const first = desktop.page.locator('.streamer-card').first();
    await first.getByTitle('删除主播').click();
    await phone.page.waitForFunction(() => document.querySelectorAll('.streamer-card').length === 2);
    assert.equal((await names(phone.page)).includes('甲'), false);

    await desktop.page.locator('.streamer-card', { hasText: '乙' }).locator('.strategy').click();
    await phone.page.locator('.streamer-card', { hasText: '乙' }).locator('.strategy.manual').waitFor();
    await Promise.all([desktop.context.close(), phone.context.close()]);
  });

  test('saved settings replace an untouched form and are offered beside an edited one', async () => {
    const { desktop, phone } = await twoPages({ streamers: STREAMERS });
    for (const { page } of [desktop, phone]) {
      await page.locator('.tab', { hasText: '设置' }).click();
      await page.locator('#page-settings[data-state=loaded]').waitFor({ state: 'attached' });
    }
    // The phone has begun an edit of its own.
    await phone.page.fill('#setting-limitDuration', '600');

    await desktop.page.fill('#setting-detectionInterval', '42');
    await desktop.page.click('text=保存设置');
    await phone.page.locator('#settings-changed-note').waitFor();
    // The phone's edit stays until the user takes the other page's values.
    assert.equal(await phone.page.inputValue('#setting-limitDuration'), '600');
    assert.equal(await phone.page.inputValue('#setting-detectionInterval'), '15');
    await phone.page.click('text=载入新的设置');
    assert.equal(await phone.page.inputValue('#setting-detectionInterval'), '42');
    assert.equal(await phone.page.inputValue('#setting-limitDuration'), '0');
    assert.equal(await phone.page.isVisible('#settings-changed-note'), false);

    // Untouched now: the next save elsewhere shows at once.
    await desktop.page.fill('#setting-detectionInterval', '30');
    await desktop.page.click('text=保存设置');
    await phone.page.waitForFunction(() => document.getElementById('setting-detectionInterval').value === '30');
    assert.equal(await phone.page.isVisible('#settings-changed-note'), false);
    await Promise.all([desktop.context.close(), phone.context.close()]);
  });
});
