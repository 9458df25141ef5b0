// The settings page: filled from the data file each time it opens, saved whole.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { pageSuite, waitFor } = require('./lib/harness');

const STORED = {
  detectionInterval: 20, savePath: '/srv/rec', streamSource: 'hls', recordQuality: '蓝光', recordFormat: 'mp4',
  limitDuration: 0, limitSize: 5, sliceDuration: 0, segmentSize: 7,
};

function fields(page) {
  return page.evaluate(() => Object.fromEntries(
    ['savePath', 'detectionInterval', 'recordQuality', 'recordFormat', 'sliceDuration', 'limitDuration'].map((k) => {
      const control = document.getElementById('setting-' + k);
      return [k, control.tagName === 'SELECT' ? [control.value, control.selectedIndex] : control.value];
    })));
}

// The form has been filled from GetSettings once the save path no longer shows `before`.
async function waitUntilFilled(page, before) {
  await waitFor(async () => (await page.inputValue('#setting-savePath')) !== before, 'the settings being filled');
}

describe('settings page', () => {
  const suite = pageSuite();

  async function settingsPage(settings) {
    const opened = await suite.open({ streamers: [], settings });
    const saves = [];
    opened.page.on('request', (request) => {
      if (request.url().endsWith('/api/UpdateSettings')) saves.push(request.postDataJSON());
    });
    await opened.page.evaluate(() => { document.getElementById('setting-savePath').value = 'not loaded'; });
    await opened.page.click('text=⚙️ 设置');
    await waitUntilFilled(opened.page, 'not loaded');
    return { saves, ...opened };
  }

  test('round trip: the stored values fill the form, an empty number is stored as 0', async () => {
    const { page, dialogs, saves, ombrix, context } = await settingsPage(STORED);
    assert.equal(await page.textContent('.tab.active'), '设置');
    assert.deepEqual(await fields(page), {
      savePath: '/srv/rec', detectionInterval: '20', recordQuality: ['蓝光', 1], recordFormat: ['mp4', 1],
      sliceDuration: '0', limitDuration: '0',
    });

    await page.fill('#setting-savePath', '  /data/录像 ');
    await page.fill('#setting-detectionInterval', '');
    await page.selectOption('#setting-recordQuality', '原画');
    await page.selectOption('#setting-recordFormat', 'flv');
    await page.fill('#setting-sliceDuration', '1800');
    await page.fill('#setting-limitDuration', '12.7');
    const [box] = await Promise.all([dialogs.next(), page.click('text=保存设置')]);
    assert.equal(box.message, '设置保存成功！');
    assert.equal(await page.evaluate(() => app.currentTab), 'settings');
    assert.deepEqual(saves, [[{
      savePath: '  /data/录像 ', detectionInterval: null, recordQuality: '原画', recordFormat: 'flv', sliceDuration: 1800,
      limitDuration: 12, streamSource: 'flv', limitSize: 0, segmentSize: 0, autoStart: false,
    }]]);
    assert.deepEqual(ombrix.dataFile().settings, {
      detectionInterval: 0, savePath: '  /data/录像 ', streamSource: 'flv', recordQuality: '原画', recordFormat: 'flv',
      limitDuration: 12, limitSize: 0, sliceDuration: 1800, segmentSize: 0, autoStart: false,
    });

    // Opening the tab again reads the stored values; 0 seconds shows the default 15.
    await page.fill('#setting-savePath', 'unsaved edit');
    await page.click('.tab >> text=主播列表');
    await page.click('.tab >> text=设置');
    await waitUntilFilled(page, 'unsaved edit');
    assert.deepEqual(await fields(page), {
      savePath: '  /data/录像 ', detectionInterval: '15', recordQuality: ['原画', 0], recordFormat: ['flv', 2],
      sliceDuration: '1800', limitDuration: '12',
    });

    await page.fill('#setting-detectionInterval', '100');
    await Promise.all([dialogs.next(), page.click('text=保存设置')]);
    assert.equal(ombrix.dataFile().settings.detectionInterval, 100);
    await context.close();
  });

  test('the switch 启动后自动开始录制 shows and saves the autoStart setting', async () => {
    const { page, dialogs, ombrix, context } = await settingsPage({ ...STORED, autoStart: true });
    assert.equal(await page.isChecked('#setting-autoStart'), true);
    await page.uncheck('#setting-autoStart');
    await Promise.all([dialogs.next(), page.click('text=保存设置')]);
    assert.equal(ombrix.dataFile().settings.autoStart, false);
    await page.check('#setting-autoStart');
    await Promise.all([dialogs.next(), page.click('text=保存设置')]);
    assert.equal(ombrix.dataFile().settings.autoStart, true);
    await context.close();
  });

  test('a stored choice that is no option shows none and is saved as empty text', async () => {
    const { page, dialogs, ombrix, context } = await settingsPage({ ...STORED, recordQuality: '4K', recordFormat: 'mkv' });
    const shown = await fields(page);
    assert.deepEqual([shown.recordQuality, shown.recordFormat], [['', -1], ['', -1]]);
    await Promise.all([dialogs.next(), page.click('text=保存设置')]);
    const saved = ombrix.dataFile().settings;
    assert.deepEqual([saved.recordQuality, saved.recordFormat, saved.streamSource, saved.limitSize, saved.segmentSize],
      ['', '', 'flv', 0, 0]);
    await context.close();
  });

  test('the folder button says what to do when there is no desktop', async () => {
    const { page, dialogs, context } = await settingsPage(STORED);
    const [box] = await Promise.all([dialogs.next(), page.click('text=📁 选择文件夹')]);
    assert.equal(box.message, '选择文件夹失败: 无图形界面：请直接在设置中输入保存路径');
    assert.equal(await page.inputValue('#setting-savePath'), '/srv/rec');
    await context.close();
  });
});
