// The slices of a running recording in the recordings tab: each its own start, the closed
// ones their durations, the one being written its size growing as the page reads the
// list again, and the whole broadcast deleted at once after a confirmation that names
// the files (the slice being written and a kept one stay). A real recording of the fake
// Douyin's live stream, cut by ffmpeg into 6-second slices.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor, toastText } = require('./lib/harness');

// A monitor pass, a probe, ffmpeg's start and several slices: a minute or so. Only a
// safety net.
const DEADLINE_MS = 240000;
const SLICE_SECONDS = 6;
const SETTINGS = (dir) => ({ detectionInterval: 5, savePath: path.join(dir, 'videos'), streamSource: 'flv',
  recordQuality: '超清', recordFormat: 'ts', limitDuration: 0, limitSize: 0, sliceDuration: SLICE_SECONDS, segmentSize: 0 });
const LIVE = { name: '夜读', url: 'https://live.douyin.com/7300000001' };

// "1.25 MB" / "1.02 GB" as bytes.
function sizeOf(text) {
  const m = /^([\d.]+) (MB|GB)$/.exec(text.trim());
  assert.ok(m, 'not a size: ' + text);
  return Number(m[1]) * (m[2] === 'GB' ? 1024 : 1) * 1024 * 1024;
}

describe('the slices of a running recording', () => {
  const suite = pageSuite();

  test('each slice its start and duration, the growing one its size, and the broadcast deleted at once', async () => {
    const { page, context, dialogs, ombrix } = await suite.open({
      streamers: [streamer('20250101000001', { ...LIVE, recordStrategy: 'auto' })], settings: SETTINGS });
    await page.locator('.streamer-card').waitFor();
    await page.waitForFunction(() => !document.getElementById('btn-detect').disabled);
    await page.click('#btn-detect');
    await page.locator('.streamer-card .recording-badge').waitFor({ timeout: DEADLINE_MS });
    await page.click('.tab[data-arg="files"]');

    const broadcast = page.locator('.files-broadcast');
    const rows = broadcast.locator('.file-row');
    const writingRow = broadcast.locator('.file-row:has(.file-writing)');
    // The page follows the recording by itself: six slices, all but the newest measured.
    await waitFor(async () => {
      if ((await rows.count()) < 6) return false;
      const facts = await rows.locator('.file-facts').allTextContents();
      return facts.slice(1).every((f) => /^TS \d\d:\d\d:\d\d · /.test(f));
    }, 'six slices, the closed ones measured', DEADLINE_MS);
    assert.equal(await broadcast.count(), 1);
    assert.equal(await writingRow.count(), 1);
    // One broadcast, its slices newest first, each with its own start.
    const starts = await rows.locator('.file-start').allTextContents();
    assert.equal(new Set(starts).size, starts.length, starts.join(' | '));
    assert.deepEqual([...starts].sort().reverse(), starts);
    const names = await rows.locator('.file-name').allTextContents();
    assert.match(names[0], /^夜读\/夜读_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.ts$/);
    for (const f of await rows.locator('.file-facts').allTextContents()) assert.doesNotMatch(f, /时长未知/);
    assert.match(await broadcast.locator('.broadcast-title').textContent(), /^整场直播 .* 开始 · \d+ 个分段 · /);

    // The slice being written: its size on disk rises while the page reads the list again.
    const growing = await waitForGrowth(page, writingRow);
    assert.ok(growing.after > growing.before, JSON.stringify(growing));

    // One closed slice kept: the broadcast's deletion leaves it, and the one being written.
    const keptRow = broadcast.locator(`.file-row[data-id="${await rows.nth(2).getAttribute('data-id')}"]`);
    const keptName = await keptRow.locator('.file-name').textContent();
    await keptRow.getByRole('button', { name: '☆ 保留' }).click();
    await keptRow.locator('.file-kept').waitFor();
    const [asked] = await Promise.all([dialogs.next(), broadcast.getByRole('button', { name: '🗑 删除整场' }).click()]);
    const lines = asked.message.split('\n');
    const count = Number(/^删除这场直播的 (\d+) 个录制文件？$/.exec(lines[0])?.[1]);
    assert.ok(count >= 4, asked.message);
    assert.equal(lines[1], '');
    const named = lines.slice(2, 5);
    for (const name of named) assert.match(name, /^夜读_.*_\d{3}\.ts$/, asked.message);
    assert.equal(lines[5], '等 ' + count + ' 个文件');
    assert.ok(!named.includes(path.basename(keptName)), asked.message);
    assert.equal(lines.slice(7).join('\n'), '正在录制的分段和标记“保留”的 1 个文件不会删除。\n文件将从磁盘上删除，无法恢复。');
    assert.equal(await toastText(page, '已删除'), '已删除 ' + count + ' 个录制文件');

    const folder = path.join(ombrix.dir, 'videos', '夜读');
    const onDisk = () => fs.readdirSync(folder).filter((name) => name.endsWith('.ts'));
    for (const name of named) assert.ok(!onDisk().includes(name), name + ' is still there');
    assert.ok(onDisk().includes(path.basename(keptName)), 'the kept slice went');
    // Left: the kept slice and the newer ones (the one written then, and any begun since).
    await waitFor(async () => (await rows.count()) === onDisk().length, 'the list after the deletion');
    assert.ok((await rows.count()) >= 2);
    assert.equal(await writingRow.count(), 1);
    await context.close();
  });
});

// Waits until the row being written is listed larger than when first seen, the same file.
async function waitForGrowth(page, writingRow) {
  let first;
  let last;
  await waitFor(async () => {
    if ((await writingRow.count()) !== 1) return false;
    const id = await writingRow.getAttribute('data-id');
    const bytes = sizeOf(await writingRow.locator('.file-size').textContent());
    if (!first || first.id !== id) first = { id, bytes };
    last = { id, bytes };
    return last.bytes > first.bytes;
  }, 'the size of the slice being written rising', DEADLINE_MS);
  return { before: first.bytes, after: last.bytes };
}
