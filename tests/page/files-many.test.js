// The recordings tab with many streamers: timeline rows only for those seen live in its
// window, the streamer filter narrows the timeline too, and a phone sees the files first.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer } = require('./lib/harness');

const pad = (n) => String(n).padStart(2, '0');
const id = (n) => '202503010900' + pad(n);
const STREAMERS = Array.from({ length: 20 }, (_, i) => streamer(id(i + 1), { name: '主播' + pad(i + 1), status: 'offline' }));
const HOUR = 3600 * 1000;

function prepare(dir) {
  const now = Date.now();
  const stamp = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + '_' +
    pad(d.getHours()) + '-' + pad(d.getMinutes()) + '-' + pad(d.getSeconds());
  for (const n of [3, 8]) {
    const folder = path.join(dir, 'video', '主播' + pad(n));
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `主播${pad(n)}_${stamp(new Date(now - n * HOUR))}.ts`), 'x');
  }
  fs.mkdirSync(path.join(dir, 'data'), { recursive: true });
  const iso = (ms) => new Date(ms).toISOString();
  fs.writeFileSync(path.join(dir, 'data', 'recordings.json'), JSON.stringify({ broadcasts: [
    ...[3, 8].map((n) => ({ streamerId: id(n), start: iso(now - n * HOUR), end: iso(now - n * HOUR + HOUR / 2), recorded: true })),
    // Left open by a program stopped while 主播05 was live, last seen two hours ago: it
    // lasted until then, not until now.
    { streamerId: id(5), start: iso(now - 3 * HOUR), end: '', lastSeen: iso(now - 2 * HOUR), recorded: false },
    // Live a minute ago: under way, its bar at the right edge.
    { streamerId: id(6), start: iso(now - 2 * 60000), end: '', lastSeen: iso(now - 60000), recorded: false },
  ] }));
}

describe('recordings tab with many streamers', () => {
  const suite = pageSuite();
  let ombrix;

  before(async () => {
    ombrix = await suite.startOmbrix({
      streamers: STREAMERS, prepare,
      settings: (dir) => ({ savePath: path.join(dir, 'video'), recordFormat: 'ts', detectionInterval: 15 }),
    });
  });

  async function filesTab(viewport) {
    const opened = await suite.openPage(ombrix, { viewport });
    await opened.page.click('.tab[data-arg="files"]');
    await opened.page.locator('#files-list .file-row').first().waitFor();
    await opened.page.locator('.tl-row').first().waitFor();
    return opened;
  }
  const rows = (page) => page.locator('.tl-row').evaluateAll((nodes) => nodes.map((n) => n.dataset.streamer));

  test('timeline rows only for streamers seen live, narrowed by the streamer filter', async () => {
    const { page, context } = await filesTab({ width: 1280, height: 800 });
    assert.deepEqual((await rows(page)).sort(), [id(3), id(5), id(6), id(8)]);
    const bar = (n) => page.locator(`.tl-row[data-streamer="${id(n)}"] .tl-broadcast`).evaluate((r) => ({
      x: Number(r.getAttribute('x')), width: Number(r.getAttribute('width')), title: r.querySelector('title').textContent }));
    const stopped = await bar(5);
    assert.doesNotMatch(stopped.title, /进行中/);
    assert.ok(stopped.x + stopped.width < 1000 - 1000 / 14 / 24, JSON.stringify(stopped));  // more than an hour short of now
    const recent = await bar(6);
    assert.match(recent.title, /进行中/);
    assert.ok(recent.x + recent.width <= 1000 && recent.width >= 1.5, JSON.stringify(recent));
    await page.selectOption('#files-streamer', id(8));
    await page.waitForFunction(() => document.querySelectorAll('.tl-row').length === 1);
    assert.deepEqual(await rows(page), [id(8)]);
    await page.waitForFunction(() => document.querySelectorAll('.file-row').length === 1);
    await context.close();
  });

  test('on a phone the files come before the timeline, on the first screen', async () => {
    const { page, context } = await filesTab({ width: 390, height: 844 });
    const place = await page.evaluate(() => ({
      file: document.querySelector('.file-row').getBoundingClientRect().top,
      timeline: document.getElementById('files-timeline').getBoundingClientRect().top,
    }));
    assert.ok(place.file < place.timeline && place.file < 844, JSON.stringify(place));
    await context.close();
  });
});
