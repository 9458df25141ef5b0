// The streamer list at 25: search, sort, the compact view and select-many.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, toastText } = require('./lib/harness');

const pad = (n) => String(n).padStart(2, '0');
const id = (n) => '202501010000' + pad(n);
// 25 streamers 主播01..主播25 in the data file's order, added in reverse name order;
// 主播07 and 主播19 are live.
const STREAMERS = Array.from({ length: 25 }, (_, i) => {
  const n = 25 - i;
  return streamer(id(n), { name: '主播' + pad(n), status: [7, 19].includes(n) ? 'live' : 'offline' });
});
const HOUR = 3600 * 1000;

function prepare(dir) {
  // The last broadcasts seen: 主播03 an hour ago, 主播12 two hours ago.
  const now = Date.now();
  fs.mkdirSync(path.join(dir, 'data'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'data', 'recordings.json'), JSON.stringify({ broadcasts: [
    { streamerId: id(12), start: new Date(now - 3 * HOUR).toISOString(), end: new Date(now - 2 * HOUR).toISOString(), recorded: false },
    { streamerId: id(3), start: new Date(now - 2 * HOUR).toISOString(), end: new Date(now - HOUR).toISOString(), recorded: false },
  ] }));
}

describe('list tools', () => {
  const suite = pageSuite();
  const names = (page) => page.locator('.streamer-card .streamer-name').allTextContents();

  test('search, the sorts, the compact view, kept across a reload', async () => {
    const { page, context } = await suite.open({ streamers: STREAMERS, prepare, viewport: { width: 1280, height: 800 } });
    await page.locator('.streamer-card').nth(24).waitFor();
    const all = await names(page);
    assert.deepEqual(all.slice(0, 4), ['主播07', '主播19', '主播01', '主播02']);

    await page.fill('#list-search', '主播1');
    assert.deepEqual(await names(page), ['主播19', '主播10', '主播11', '主播12', '主播13', '主播14', '主播15', '主播16',
      '主播17', '主播18']);
    await page.fill('#list-search', '没有这个');
    assert.equal(await page.textContent('.list-no-match'), '没有名称或链接包含「没有这个」的主播');
    await page.fill('#list-search', '');

    await page.selectOption('#list-sort', 'live-last');
    await page.waitForFunction(() => document.querySelectorAll('.streamer-card .streamer-name')[2]?.textContent === '主播03');
    assert.deepEqual((await names(page)).slice(0, 5), ['主播07', '主播19', '主播03', '主播12', '主播01']);
    await page.selectOption('#list-sort', 'added');
    assert.deepEqual((await names(page)).slice(0, 3), ['主播25', '主播24', '主播23']);

    // Compact: many more rows on one screen.
    const onScreen = () => page.evaluate(() => Array.from(document.querySelectorAll('.streamer-card'))
      .filter((c) => c.getBoundingClientRect().bottom <= window.innerHeight).length);
    const tall = await onScreen();
    await page.check('#list-compact');
    const compact = await onScreen();
    assert.ok(compact >= 2 * tall && compact >= 12, `${tall} cards, then ${compact} rows on the screen`);

    await page.reload();
    await page.locator('.streamer-card').nth(24).waitFor();
    assert.equal(await page.inputValue('#list-sort'), 'added');
    assert.equal(await page.isChecked('#list-compact'), true);
    assert.equal(await page.locator('.streamer-card.compact').count(), 25);
    await context.close();
  });

  test('select-many: the strategy of several at once, and their removal after one confirmation naming them', async () => {
    const { page, context, dialogs, ombrix } = await suite.open({ streamers: STREAMERS, prepare });
    await page.locator('.streamer-card').nth(24).waitFor();
    await page.click('#list-select');
    assert.equal(await page.isDisabled('#list-bulk .danger'), true);
    for (const name of ['主播01', '主播02', '主播03']) {
      await page.locator('.streamer-card', { hasText: name }).locator('.card-select').check();
    }
    assert.equal(await page.textContent('#list-selected-count'), '已选 3 个');
    await page.click('text=设为手动录制');
    assert.equal(await toastText(page, '设为手动录制'), '设为手动录制：3 个主播');
    const strategy = (n) => ombrix.dataFile().streamers.find((s) => s.id === id(n)).recordStrategy;
    assert.deepEqual([1, 2, 3, 4].map(strategy), ['manual', 'manual', 'manual', 'auto']);

    // The boxes were emptied after the change.
    assert.equal(await page.locator('.card-select:checked').count(), 0);
    for (const name of ['主播02', '主播03']) {
      await page.locator('.streamer-card', { hasText: name }).locator('.card-select').check();
    }
    const [asked] = await Promise.all([dialogs.next(), page.click('#list-bulk .danger')]);
    assert.equal(asked.message, '删除 2 个主播：「主播02」、「主播03」？\n已录制的文件会保留在保存目录中，不会被删除。');
    await page.waitForFunction(() => document.querySelectorAll('.streamer-card').length === 23);
    assert.equal(ombrix.dataFile().streamers.length, 23);
    assert.equal(ombrix.dataFile().streamers.some((s) => [id(2), id(3)].includes(s.id)), false);
    await context.close();
  });
});
