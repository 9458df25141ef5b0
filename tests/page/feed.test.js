// The follow feed on the list tab: whether it is read, when it last answered, whom it has
// never shown, and on each card whether it covers the streamer; all of it as text.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

// The fake's feed lists 晨跑's room (7300000002) for this login.
const LOGIN = 'ttwid=own-ttwid; sessionid=fake-login-session';
const STREAMERS = [
  streamer('7300000002', { name: '晨跑' }),
  streamer('7300000003', { name: '<img src=x onerror=window.pwned=1><b>粗体</b>' }),
];

// By streamer id: the list's own order is the user's choice of sort.
async function badges(page) {
  const pairs = await page.$$eval('.streamer-card', (cards) => cards.map((card) => {
    const badge = card.querySelector('.feed-badge');
    return [card.dataset.id, badge ? badge.textContent : null];
  }));
  return pairs.sort((a, b) => a[0].localeCompare(b[0]));
}

describe('follow feed', () => {
  const suite = pageSuite();

  test('while detection runs the feed says whom it covers and whom it has never shown', async () => {
    const { page, context } = await suite.open({ streamers: STREAMERS, cookie: LOGIN,
      config: ['[detector]', 'follow_feed_interval = 1'] });
    await page.locator('.streamer-card').nth(1).waitFor();
    assert.equal(await page.isVisible('#feed-status'), false);  // nothing is read while stopped
    await page.click('#btn-detect');

    const box = page.locator('#feed-status');
    await waitFor(async () => /覆盖 1\/2 位主播/.test(await box.textContent()), 'the feed covering 晨跑');
    assert.match(await box.locator('.feed-line').textContent(), /^📡 关注直播列表：正常 · 上次应答 \d\d:\d\d:\d\d · 覆盖 1\/2 位主播$/);
    assert.equal(await box.locator('.feed-never').textContent(),
      '从未出现在关注列表中（关注后开播可被即时发现）：<img src=x onerror=window.pwned=1><b>粗体</b>');
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await waitFor(async () => (await badges(page)).every(([, b]) => b !== null), 'a badge on every card');
    assert.deepEqual(await badges(page), [
      ['7300000002', '📡 关注列表覆盖：开播即时发现'],
      ['7300000003', '未被关注列表覆盖：按常规检测'],
    ]);

    await page.click('#btn-stop');
    await waitFor(async () => !(await page.isVisible('#feed-status')), 'the feed box hidden once stopped');
    await waitFor(async () => (await badges(page)).every(([, b]) => b === null), 'the badges gone');
    await context.close();
  });

  test('without a login the feed is not read, and the list tab says how to have it', async () => {
    const { page, context } = await suite.open({ streamers: STREAMERS });
    await page.locator('.streamer-card').nth(1).waitFor();
    await page.click('#btn-detect');
    const box = page.locator('#feed-status');
    await waitFor(async () => (await page.isVisible('#feed-status')), 'the feed box');
    assert.match(await box.textContent(), /^关注直播列表：未登录/);
    assert.deepEqual(await badges(page), [['7300000002', null], ['7300000003', null]]);
    await page.click('#btn-stop');
    await context.close();
  });
});
