// The recordings tab (录制文件): the list of a save path with several streamers and
// formats, playing MP4 and TS in the page, a seek, deleting, the timeline of a scripted
// day, and nothing served from outside the save path. Real recordings made by ffmpeg.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor } = require('./lib/harness');

const DOCS = path.resolve(__dirname, '../../docs');
const DAY_MS = 24 * 3600 * 1000;

const pad2 = (n) => String(n).padStart(2, '0');
// A local time `daysAgo` days back at hh:mm, as a Date.
function at(daysAgo, hours, minutes) {
  const d = new Date(Date.now() - daysAgo * DAY_MS);
  d.setHours(hours, minutes, 0, 0);
  return d;
}
// The recorder's stamp in file names: 2025-03-07_21-05-09, local time.
function stamp(d) {
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + '_' +
    pad2(d.getHours()) + '-' + pad2(d.getMinutes()) + '-' + pad2(d.getSeconds());
}

// `seconds` of H.264 video with AAC audio, made by the real ffmpeg.
function makeMedia(file, seconds, format) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-shortest', '-f', format, file]);
  assert.equal(made.status, 0, String(made.stderr));
}

const STREAMERS = [
  streamer('20250301090000', { name: '小明', status: 'offline' }),
  streamer('20250301090100', { name: '阿花', status: 'offline' }),
];
const [XIAOMING, AHUA] = STREAMERS.map((s) => s.id);

const MP4_START = at(1, 20, 0);
const TS_START = at(2, 21, 30);
const FLV_START = at(3, 9, 0);
const STRANGER_START = at(4, 12, 0);
// The scripted broadcasts the detector saw: one recorded, one missed.
const SEEN = { start: at(1, 19, 58), end: at(1, 22, 0) };
const MISSED = { start: at(3, 8, 30), end: at(3, 10, 15) };

const FILES = {
  mp4: `小明/小明_${stamp(MP4_START)}.mp4`,
  ts: `小明/小明_${stamp(TS_START)}.ts`,
  flv: `阿花/阿花_${stamp(FLV_START)}.flv`,
  stranger: `路人/路人_${stamp(STRANGER_START)}.mp4`,
};

function prepare(dir) {
  const video = path.join(dir, 'video');
  makeMedia(path.join(video, FILES.mp4), 6, 'mp4');
  makeMedia(path.join(video, FILES.ts), 6, 'mpegts');
  makeMedia(path.join(video, FILES.flv), 3, 'flv');
  fs.mkdirSync(path.join(video, '路人'), { recursive: true });
  fs.writeFileSync(path.join(video, FILES.stranger), 'not really a recording');
  fs.writeFileSync(path.join(dir, 'secret.mp4'), 'outside the save path');
  fs.mkdirSync(path.join(dir, 'data'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'data', 'recordings.json'), JSON.stringify({
    broadcasts: [
      { streamerId: AHUA, start: MISSED.start.toISOString(), end: MISSED.end.toISOString(), recorded: false },
      { streamerId: XIAOMING, start: SEEN.start.toISOString(), end: SEEN.end.toISOString(), recorded: true },
    ],
  }));
}

describe('recordings tab', () => {
  const suite = pageSuite();
  let ombrix;

  before(async () => {
    ombrix = await suite.startOmbrix({
      streamers: STREAMERS,
      settings: (dir) => ({ savePath: path.join(dir, 'video'), recordFormat: 'ts', detectionInterval: 15 }),
      prepare,
    });
  });

  // The tab, once the program has measured the three real recordings.
  async function openTab(options) {
    const opened = await suite.openPage(ombrix, options);
    const { page } = opened;
    await waitFor(async () => {
      const list = await page.evaluate(() => backend.call('GetRecordingFiles', 0, 10));
      return list.items.filter((item) => typeof item.duration === 'number').length === 3;
    }, 'the recordings measured');
    await page.click('.tab[data-arg="files"]');
    await page.locator('#files-list .file-row').first().waitFor();
    return opened;
  }

  const row = (page, file) => page.locator(`.file-row:has(.file-name:text-is("${file}"))`);

  test('lists every recording newest first, grouped by streamer, with totals and free space', async () => {
    const { page, context } = await openTab();
    assert.equal(await page.textContent('.tab.active'), '录制文件');
    assert.deepEqual(await page.locator('.file-row .file-name').allTextContents(),
      [FILES.mp4, FILES.ts, FILES.flv, FILES.stranger]);
    assert.deepEqual(await page.locator('.files-group-name').allTextContents(), ['小明', '阿花', '路人']);
    assert.equal(await page.textContent('#files-count'), '共 4 个录制文件');
    assert.match(await row(page, FILES.mp4).locator('.file-facts').textContent(), /^MP4 00:00:0[56]/);
    assert.match(await row(page, FILES.ts).locator('.file-facts').textContent(), /^TS /);
    assert.match(await row(page, FILES.flv).locator('.file-facts').textContent(), /^FLV 00:00:0[23]/);
    assert.match(await row(page, FILES.stranger).locator('.file-facts').textContent(), /时长未知/);
    assert.equal(await row(page, FILES.mp4).locator('.file-start').textContent(),
      stamp(MP4_START).replace('_', ' ').replace(/-(\d\d)-(\d\d)$/, ':$1:$2'));
    assert.match(await page.textContent('#files-free'), /^可用空间: /);
    const totals = await page.locator('.files-total').allTextContents();
    assert.ok(totals.some((t) => t.startsWith('小明 2 个')), totals.join(' | '));

    // A filter by streamer, then by day.
    await page.selectOption('#files-streamer', AHUA);
    await waitFor(async () => (await page.locator('.file-row').count()) === 1, 'the streamer filter');
    assert.deepEqual(await page.locator('.file-row .file-name').allTextContents(), [FILES.flv]);
    await page.selectOption('#files-streamer', '');
    await page.fill('#files-day', stamp(TS_START).slice(0, 10));
    await page.dispatchEvent('#files-day', 'change');
    // The streamer filter's list has one row too: wait for the day's row itself.
    const names = () => page.locator('.file-row .file-name').allTextContents();
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify([FILES.ts]), 'the day filter');
    await context.close();
  });

  test('a filter chosen while the list of the last one is on its way wins', async () => {
    const { page, context } = await openTab();
    // The answer for 阿花 alone is held back until the day filter has been chosen after it.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/api/GetRecordingFiles', async (route) => {
      const body = route.request().postData() || '';
      if (body.includes(AHUA)) await held;
      await route.continue();
    });
    await page.selectOption('#files-streamer', AHUA);
    await page.selectOption('#files-streamer', '');
    await page.fill('#files-day', stamp(TS_START).slice(0, 10));
    await page.dispatchEvent('#files-day', 'change');
    const names = () => page.locator('.file-row .file-name').allTextContents();
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify([FILES.ts]), 'the day filter');
    release();
    // The late answer for the streamer filter changes nothing.
    await page.waitForTimeout(1000);
    assert.deepEqual(await names(), [FILES.ts]);
    await context.close();
  });

  // currentTime moving past `beyond` in the player.
  async function playsPast(page, beyond) {
    await waitFor(() => page.evaluate((t) => {
      const video = document.getElementById('player-video');
      return video.currentTime > t && !video.paused;
    }, beyond), 'playback past ' + beyond + ' s');
  }

  test('plays an MP4 in the page and seeks in it', async () => {
    const { page, context } = await openTab();
    await row(page, FILES.mp4).locator('button:has-text("播放")').click();
    assert.equal(await page.isVisible('#player-modal'), true);
    await playsPast(page, 0.5);
    // Served in ranges: the seek starts from the middle of the file.
    await page.evaluate(() => { document.getElementById('player-video').currentTime = 4; });
    await playsPast(page, 4.2);
    await page.click('#player-modal button:has-text("关闭")');
    assert.equal(await page.isVisible('#player-modal'), false);
    await context.close();
  });

  test('plays a TS recording through the bundled player', async () => {
    const { page, context } = await openTab();
    await row(page, FILES.ts).locator('button:has-text("播放")').click();
    await playsPast(page, 0.5);
    const source = await page.evaluate(() => document.getElementById('player-video').src);
    assert.match(source, /^blob:/, 'played over Media Source');
    await context.close();
  });

  test('the timeline draws the scripted broadcasts and the recorded part where they happened', async () => {
    const { page, context } = await openTab();
    await page.locator(`.tl-row[data-streamer="${XIAOMING}"] .tl-broadcast`).waitFor();
    const now = Date.now();
    const from = now - 14 * DAY_MS;
    // Where a bar stands in its strip, as fractions of the strip's width.
    const place = (selector) => page.locator(selector).evaluate((rect) => {
      const strip = rect.ownerSVGElement.getBoundingClientRect();
      const bar = rect.getBoundingClientRect();
      return { left: (bar.left - strip.left) / strip.width, right: (bar.right - strip.left) / strip.width };
    });
    const expected = (time) => (time - from) / (now - from);
    const tolerance = 0.002;  // the page read the clock a moment earlier

    const seen = await place(`.tl-row[data-streamer="${XIAOMING}"] .tl-broadcast`);
    assert.ok(Math.abs(seen.left - expected(SEEN.start.getTime())) < tolerance, JSON.stringify(seen));
    assert.ok(Math.abs(seen.right - expected(SEEN.end.getTime())) < tolerance, JSON.stringify(seen));
    const missed = await place(`.tl-row[data-streamer="${AHUA}"] .tl-broadcast`);
    assert.ok(Math.abs(missed.left - expected(MISSED.start.getTime())) < tolerance, JSON.stringify(missed));
    assert.ok(Math.abs(missed.right - expected(MISSED.end.getTime())) < tolerance, JSON.stringify(missed));
    // The recorded part: the MP4 and the TS of 小明 from their starts; 阿花's FLV has no broadcast seen
    // but is drawn as recorded all the same.
    const recorded = await page.locator(`.tl-row[data-streamer="${XIAOMING}"] .tl-recorded`).count();
    assert.equal(recorded, 2);
    const mp4 = await place(`.tl-row[data-streamer="${XIAOMING}"] .tl-recorded[data-start="${await page.evaluate(
      (file) => recordingsTab.items.find((i) => i.file === file).start, FILES.mp4)}"]`);
    assert.ok(Math.abs(mp4.left - expected(MP4_START.getTime())) < tolerance, JSON.stringify(mp4));
    // Readable on a phone: the rows' names are page text, not shrunk with the strips.
    await page.setViewportSize({ width: 390, height: 844 });
    const nameSize = await page.locator('.tl-name').first().evaluate((n) => parseFloat(getComputedStyle(n).fontSize));
    assert.ok(nameSize >= 12, String(nameSize));
    await context.close();
  });

  test('pictures of the tab for the user guide', async () => {
    fs.mkdirSync(DOCS, { recursive: true });
    for (const [name, viewport] of [['guide-files.png', { width: 1024, height: 900 }],
      ['guide-files-phone.png', { width: 390, height: 844 }]]) {
      const { page, context } = await openTab({ viewport });
      await page.locator('.tl-recorded').first().waitFor();
      await page.screenshot({ path: path.join(DOCS, name) });
      await context.close();
    }
  });

  test('nothing outside the save path is served, nor anything without the key', async () => {
    const { page, context } = await openTab();
    const url = await page.evaluate((file) => recordingsTab.items.find((i) => i.file === file).url, FILES.mp4);
    const key = new URL(url, ombrix.url).searchParams.get('key');
    const status = (address) => page.evaluate(async (a) => (await fetch(a)).status, address);
    assert.equal(await status(url), 200);
    assert.equal(await status(url.replace(/key=[^&]+/, 'key=wrong')), 403);
    assert.equal(await status(url.replace(/\?.*$/, '')), 403);
    // Names a file outside the save path however the request is put.
    for (const address of ['/media/../secret.mp4?key=' + key, '/media/..%2Fsecret.mp4?key=' + key,
      '/media/0123456789abcdef?key=' + key, '/secret.mp4']) {
      assert.equal(await status(address), 404, address);
    }
    await context.close();
  });

  test('a file that cannot play says so in the player, with what to do', async () => {
    const { page, context } = await openTab();
    await row(page, FILES.stranger).getByRole('button', { name: '▶ 播放' }).click();
    await page.locator('#player-error').waitFor();
    assert.equal(await page.textContent('#player-error'),
      '无法播放这个 MP4 文件：这个浏览器无法解码它（或文件已损坏），可以点「⬇ 下载」后用本机的播放器打开。');
    await page.keyboard.press('Escape');
    await row(page, FILES.mp4).getByRole('button', { name: '▶ 播放' }).click();
    await page.waitForFunction(() => document.getElementById('player-video').currentTime > 0);
    assert.equal(await page.isVisible('#player-error'), false);
    await context.close();
  });

  test('served, a recording downloads under its own name and its folder is shown to copy, with no folder button', async () => {
    const { page, context } = await openTab();
    assert.equal(await page.locator('text=📁 打开文件夹').count(), 0);
    const group = page.locator('.files-group', { hasText: '小明' });
    assert.equal(await group.locator('.folder-path code').textContent(), path.join(ombrix.dir, 'video', '小明'));
    const [download] = await Promise.all([page.waitForEvent('download'),
      row(page, FILES.mp4).getByRole('link', { name: '⬇ 下载' }).click()]);
    assert.equal(download.suggestedFilename(), path.basename(FILES.mp4));
    const saved = await download.path();
    assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(path.join(ombrix.dir, 'video', FILES.mp4)));
    // The name comes from the server, whatever the link says.
    const header = await page.evaluate(async (file) => {
      const link = Array.from(document.querySelectorAll('a.download')).find((a) => a.download === file);
      const answer = await fetch(link.href);
      return answer.headers.get('content-disposition');
    }, path.basename(FILES.mp4));
    assert.equal(header, 'attachment; filename="' + path.basename(FILES.mp4).replace(/[^\x20-\x7e]/gu, (c) => '_'.repeat(Buffer.byteLength(c))) +
      '"; filename*=UTF-8\'\'' + encodeURIComponent(path.basename(FILES.mp4)));
    await context.close();
  });

  test('deletes a recording after a confirmation that names it', async () => {
    const { page, dialogs, context } = await openTab();
    dialogs.cancelNext();
    const [kept] = await Promise.all([dialogs.next(), row(page, FILES.stranger).locator('button:has-text("删除")').click()]);
    assert.match(kept.message, new RegExp(FILES.stranger));
    assert.equal(fs.existsSync(path.join(ombrix.dir, 'video', FILES.stranger)), true);

    const [asked] = await Promise.all([dialogs.next(), row(page, FILES.stranger).locator('button:has-text("删除")').click()]);
    assert.equal(asked.type, 'confirm');
    await waitFor(async () => (await row(page, FILES.stranger).count()) === 0, 'the row going');
    assert.equal(fs.existsSync(path.join(ombrix.dir, 'video', FILES.stranger)), false);
    assert.equal(await page.textContent('#files-count'), '共 3 个录制文件');
    assert.equal(fs.existsSync(path.join(ombrix.dir, 'video', FILES.mp4)), true);
    await context.close();
  });
});
