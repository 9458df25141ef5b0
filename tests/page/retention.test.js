// The automatic cleanup in the page: the cleanup made at start shown in the recordings
// tab's history, the star (保留) set and cleared, what would go next, and the settings
// tab's block writing [storage] of config.ini.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

const DAY_MS = 24 * 3600 * 1000;
const GIB = 1024 * 1024 * 1024;
const pad2 = (n) => String(n).padStart(2, '0');
function stamp(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + '_' +
    pad2(d.getHours()) + '-' + pad2(d.getMinutes()) + '-' + pad2(d.getSeconds());
}
const ago = (days) => new Date(Math.floor((Date.now() - days * DAY_MS) / 1000) * 1000);

const XIAOMING = streamer('20250301090000', { name: '小明', status: 'offline' });
const FILES = {
  oldest: `小明/小明_${stamp(ago(5))}.ts`,   // older than keep_days: deleted at start
  starred: `小明/小明_${stamp(ago(3))}.ts`,  // as old, but starred
  older: `小明/小明_${stamp(ago(1.5))}.ts`,
  newest: `小明/小明_${stamp(ago(0.5))}.ts`,
};

function prepare(dir) {
  const video = path.join(dir, 'video');
  fs.mkdirSync(path.join(video, '小明'), { recursive: true });
  for (const file of Object.values(FILES)) fs.writeFileSync(path.join(video, file), 'x'.repeat(1000));
  // 1.5 GiB as the disk sees sizes, without taking the room (a sparse file).
  fs.truncateSync(path.join(video, FILES.oldest), 1.5 * GIB);
  fs.mkdirSync(path.join(dir, 'data'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'data', 'recordings.json'), JSON.stringify({
    kept: [{ folder: video, file: FILES.starred }],
  }));
}

describe('automatic cleanup', () => {
  const suite = pageSuite();
  let ombrix;

  before(async () => {
    ombrix = await suite.startOmbrix({
      streamers: [XIAOMING],
      settings: (dir) => ({ savePath: path.join(dir, 'video'), recordFormat: 'ts', detectionInterval: 15 }),
      config: ['[storage]', 'keep_days = 2'],
      prepare,
    });
    await waitFor(() => !fs.existsSync(path.join(ombrix.dir, 'video', FILES.oldest)), 'the cleanup at start');
  });

  const row = (page, file) => page.locator(`.file-row:has(.file-name:text-is("${file}"))`);

  test('shows the cleanup, the stars and what would go next; a star keeps a file', async () => {
    const { page, context } = await suite.openPage(ombrix);
    await page.click('.tab[data-arg="files"]');
    await page.locator('.retention-cleanup').first().waitFor();
    await waitFor(async () => (await page.locator('.file-row').count()) === 3, 'the list');
    assert.match(await page.textContent('.retention-cleanup'), /已自动清理 1 个录制文件，释放 1\.5 GB$/);
    assert.match(await page.textContent('.retention-rules'), /删除 2 天前的录制/);
    assert.deepEqual(await page.locator('.file-row .file-name').allTextContents(),
      [FILES.newest, FILES.older, FILES.starred]);
    assert.equal(await row(page, FILES.starred).locator('.file-kept').textContent(), '★ 保留');
    assert.equal(await row(page, FILES.older).locator('.file-kept').count(), 0);

    // Next to go: the oldest that are not starred.
    const nextIds = () => page.locator('.retention-next-item').evaluateAll((items) => items.map((i) => i.dataset.id));
    const idOf = (file) => row(page, file).getAttribute('data-id');
    assert.deepEqual(await nextIds(), [await idOf(FILES.older), await idOf(FILES.newest)]);

    // Starred in the page: stored beside the others, and no longer next.
    await row(page, FILES.older).locator('button:has-text("保留")').click();
    await waitFor(async () => (await row(page, FILES.older).locator('.file-kept').count()) === 1, 'the new star');
    await waitFor(async () => JSON.stringify(await nextIds()) === JSON.stringify([await idOf(FILES.newest)]), 'next without it');
    const stored = JSON.parse(fs.readFileSync(path.join(ombrix.dir, 'data', 'recordings.json'), 'utf8'));
    assert.deepEqual(stored.kept.map((k) => k.file).sort(), [FILES.older, FILES.starred].sort());

    // The old one's star cleared: it is due now, and the page says so.
    await row(page, FILES.starred).locator('button:has-text("取消保留")').click();
    await waitFor(async () => (await row(page, FILES.starred).locator('.file-due').count()) === 1, 'marked as due');
    assert.equal(await row(page, FILES.starred).locator('.file-kept').count(), 0);
    assert.equal(await page.locator('.retention-next-item').first().getAttribute('data-id'), await idOf(FILES.starred));
    assert.match(await page.locator('.retention-next-item').first().textContent(), /已超过保留天数/);
    await context.close();
  });

  test('the settings tab edits [storage] of config.ini', async () => {
    const { page, context } = await suite.openPage(ombrix);
    await page.click('.tab[data-arg="settings"]');
    await page.locator('#retention-keepDays').waitFor();
    assert.equal(await page.inputValue('#retention-keepDays'), '2');
    assert.equal(await page.inputValue('#retention-keepFreeGb'), '0');
    await page.fill('#retention-keepDays', '10');
    await page.fill('#retention-keepFreeGb', '');
    await page.check(`#retention-keep-all input[value="${XIAOMING.id}"]`);
    await page.click('#retention-save');
    await waitFor(async () => (await page.textContent('#retention-note')) === '✅ 已保存', 'saved');
    const ini = fs.readFileSync(path.join(ombrix.dir, 'config.ini'), 'utf8');
    assert.match(ini, /^keep_days = 10$/m);
    assert.match(ini, new RegExp(`^keep_all = ${XIAOMING.id}$`, 'm'));
    assert.doesNotMatch(ini, /keep_free_gb/);
    assert.match(ini, /^ca_file = /m, 'the rest of the file stays');
    // Shown as saved when the tab is opened again; the default named beside it.
    await page.click('.tab[data-arg="list"]');
    await page.click('.tab[data-arg="settings"]');
    await waitFor(async () => (await page.inputValue('#retention-keepDays')) === '10', 'read again');
    assert.match(await page.getAttribute('#retention-keepFreeGb', 'placeholder'), /^默认 [\d.]+ GB$/);
    assert.equal(await page.isChecked(`#retention-keep-all input[value="${XIAOMING.id}"]`), true);
    await context.close();
  });
});
