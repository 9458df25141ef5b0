// One clock: the program's. A program in UTC seen from a browser in Asia/Shanghai lists
// a file by the time in its name, finds it by that day, draws the timeline's days by
// its midnights, and names its zone; in the same zone nothing is named.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer } = require('./lib/harness');

const pad2 = (n) => String(n).padStart(2, '0');
const ID = '20250301090000';
// Yesterday 18:32:09 UTC: already the next day in Shanghai (02:32:09).
const start = new Date(Date.now() - 24 * 3600 * 1000);
start.setUTCHours(18, 32, 9, 0);
const utcDay = start.getUTCFullYear() + '-' + pad2(start.getUTCMonth() + 1) + '-' + pad2(start.getUTCDate());
const utcStamp = utcDay + '_18-32-09';
const shanghai = new Date(start.getTime() + 8 * 3600 * 1000);
const shanghaiDay = shanghai.getUTCFullYear() + '-' + pad2(shanghai.getUTCMonth() + 1) + '-' + pad2(shanghai.getUTCDate());

function prepare(dir) {
  const folder = path.join(dir, 'video', '小明');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, `小明_${utcStamp}.mp4`), 'a recording');
  fs.writeFileSync(path.join(dir, 'data', 'recordings.json'), JSON.stringify({
    broadcasts: [{ streamerId: ID, start: start.toISOString(), end: new Date(start.getTime() + 1800 * 1000).toISOString(), recorded: true }],
  }));
}

describe('one clock', () => {
  const suite = pageSuite();

  async function filesTab(programZone, browserZone) {
    const { page, context } = await suite.open({
      streamers: [streamer(ID, { name: '小明', status: 'offline' })],
      settings: (dir) => ({ detectionInterval: 15, savePath: path.join(dir, 'video'), streamSource: 'flv', recordQuality: '超清',
        recordFormat: 'mp4', limitDuration: 0, limitSize: 0, sliceDuration: 0, segmentSize: 0 }),
      prepare, env: { TZ: programZone }, timezoneId: browserZone,
    });
    await page.locator('.tab', { hasText: '录制文件' }).click();
    await page.locator('.file-row').waitFor();
    await page.locator('.tl-broadcast').waitFor();
    return { page, context };
  }

  test('a program in UTC seen from Shanghai: times and days are the program\'s, and its zone is named', async () => {
    const { page, context } = await filesTab('UTC', 'Asia/Shanghai');
    assert.equal(await page.evaluate(() => new Date(0).getTimezoneOffset()), -480, 'the browser is in Shanghai');
    assert.equal(await page.textContent('.file-start'), utcDay + ' 18:32:09');
    assert.equal(await page.textContent('#files-clock'), '时间按 Ombrix 所在时区 UTC（UTC+00:00）显示');
    assert.equal(await page.textContent('.tl-broadcast title'), `直播 ${utcDay} 18:32:09 — ${utcDay} 19:02:09`);

    // The broadcast lies between the program's midnights of its day and the next one.
    const placed = await page.evaluate(([day]) => {
      const bar = Number(document.querySelector('.tl-broadcast').getAttribute('x')) / 10;
      const labels = Object.fromEntries(Array.from(document.querySelectorAll('.tl-day'),
        (l) => [l.textContent, parseFloat(l.style.left)]));
      return { bar, at: labels[day.slice(5)] };
    }, [utcDay]);
    assert.ok(placed.at < placed.bar, JSON.stringify(placed));

    // The program's day finds the file; the browser's day of it finds nothing.
    await page.fill('#files-day', utcDay);
    await page.waitForFunction(() => document.getElementById('files-count').textContent === '共 1 个录制文件');
    await page.fill('#files-day', shanghaiDay);
    await page.waitForFunction(() => document.getElementById('files-count').textContent === '共 0 个录制文件');
    await context.close();
  });

  test('in the same zone nothing is named', async () => {
    const { page, context } = await filesTab('Asia/Shanghai', 'Asia/Shanghai');
    assert.equal(await page.textContent('#files-clock'), '');
    assert.equal(await page.isVisible('#files-clock'), false);
    await context.close();
  });
});
