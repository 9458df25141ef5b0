// The settings page: filled from the data file each time it opens, checked, saved whole.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, waitFor, toastText } = require('./lib/harness');

const STORED = {
  detectionInterval: 20, savePath: '/srv/rec', streamSource: 'hls', recordQuality: '蓝光', recordFormat: 'mp4',
  limitDuration: 0, limitSize: 5, sliceDuration: 0, segmentSize: 7,
};

function fields(page) {
  return page.evaluate(() => Object.fromEntries(
    ['savePath', 'detectionInterval', 'recordQuality', 'recordFormat', 'sliceDuration', 'limitDuration',
      'startDetection'].map((k) => {
      const control = document.getElementById('setting-' + k);
      return [k, control.tagName === 'SELECT' ? [control.value, control.selectedIndex] : control.value];
    })));
}

// The form has been filled from GetSettings once the save path no longer shows `before`.
async function waitUntilFilled(page, before) {
  await waitFor(async () => (await page.inputValue('#setting-savePath')) !== before, 'the settings being filled');
}

// Saves and gives what the line beneath the save button says then.
async function saveAndSay(page) {
  await page.evaluate(() => { document.getElementById('settings-save-status').textContent = ''; });
  await page.click('text=保存设置');
  await page.waitForFunction(() => document.getElementById('settings-save-status').textContent !== '');
  return page.textContent('#settings-save-status');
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

  test('round trip: the stored values fill the form and are saved as checked numbers', async () => {
    const { page, saves, ombrix, context } = await settingsPage(STORED);
    assert.equal(await page.textContent('.tab.active'), '设置');
    assert.deepEqual(await fields(page), {
      savePath: '/srv/rec', detectionInterval: '20', recordQuality: ['蓝光', 1], recordFormat: ['mp4', 1],
      sliceDuration: '0', limitDuration: '0', startDetection: ['resume', 0],
    });

    const folder = path.join(ombrix.dir, '录像', '新');
    await page.fill('#setting-savePath', '  ' + folder + ' ');
    await page.fill('#setting-detectionInterval', '60');
    await page.selectOption('#setting-recordQuality', '原画');
    await page.selectOption('#setting-recordFormat', 'flv');
    await page.fill('#setting-sliceDuration', '1e3');
    await page.fill('#setting-limitDuration', '0');
    const box = { message: await saveAndSay(page) };
    // A new save path: the earlier recordings are not moved, and the message says so.
    assert.equal(box.message, '✅ 设置已保存。之前的录制文件仍保留在原来的文件夹中，录制列表中照常显示。');
    assert.equal(await page.evaluate(() => app.currentTab), 'settings');
    assert.deepEqual(saves, [[{
      savePath: folder, detectionInterval: 60, recordQuality: '原画', recordFormat: 'flv', sliceDuration: 1000,
      limitDuration: 0, streamSource: 'flv', limitSize: 0, segmentSize: 0, startDetection: 'resume',
    }]]);
    assert.deepEqual(ombrix.dataFile().settings, {
      detectionInterval: 60, savePath: folder, streamSource: 'flv', recordQuality: '原画', recordFormat: 'flv',
      limitDuration: 0, limitSize: 0, sliceDuration: 1000, segmentSize: 0, startDetection: 'resume', autoStart: false,
    });
    // The folder was made when the settings were saved.
    assert.ok(fs.statSync(folder).isDirectory());

    // Opening the tab again reads the stored values.
    await page.fill('#setting-savePath', 'unsaved edit');
    await page.click('.tab >> text=主播列表');
    await page.click('.tab >> text=设置');
    await waitUntilFilled(page, 'unsaved edit');
    assert.deepEqual(await fields(page), {
      savePath: folder, detectionInterval: '60', recordQuality: ['原画', 0], recordFormat: ['flv', 2],
      sliceDuration: '1000', limitDuration: '0', startDetection: ['resume', 0],
    });
    await context.close();
  });

  test('the choice 启动时 shows and saves startDetection; an older file\'s switch reads as 总是开始检测', async () => {
    const { page, ombrix, context } = await settingsPage({ ...STORED, autoStart: true });
    assert.equal(await page.textContent('label[for=setting-startDetection]'), '启动时');
    assert.deepEqual(await page.locator('#setting-startDetection option').allTextContents(),
      ['恢复上次状态', '总是开始检测', '不开始']);
    assert.equal(await page.inputValue('#setting-startDetection'), 'always');
    // Written for older versions too: autoStart is on only for 总是开始检测.
    for (const [choice, autoStart] of [['never', false], ['resume', false], ['always', true]]) {
      await page.selectOption('#setting-startDetection', choice);
      const box = { message: await saveAndSay(page) };
      assert.equal(box.message, '✅ 设置已保存');  // the same save path: nothing to say about it
      const stored = ombrix.dataFile().settings;
      assert.deepEqual([stored.startDetection, stored.autoStart], [choice, autoStart]);
    }
    await context.close();
  });

  test('values out of range are refused in the page, naming the field, and nothing is sent', async () => {
    const { page, saves, ombrix, context } = await settingsPage({ ...STORED, savePath: '' });
    const cases = [
      ['#setting-detectionInterval', '', '检测频率必须是 5 到 60 之间的整数（秒）'],
      ['#setting-detectionInterval', '0', '检测频率必须是 5 到 60 之间的整数（秒）'],
      ['#setting-detectionInterval', '61', '检测频率必须是 5 到 60 之间的整数（秒）'],
      ['#setting-detectionInterval', '1e3', '检测频率必须是 5 到 60 之间的整数（秒）'],
      ['#setting-sliceDuration', '-1', '切片时长必须是 0 到 2592000 之间的整数（秒）'],
      ['#setting-limitDuration', '12.7', '限制时长必须是 0 到 2592000 之间的整数（秒）'],
      ['#setting-limitDuration', '99999999999', '限制时长必须是 0 到 2592000 之间的整数（秒）'],
    ];
    for (const [field, value, reason] of cases) {
      await page.fill('#setting-detectionInterval', '15');
      await page.fill('#setting-sliceDuration', '0');
      await page.fill('#setting-limitDuration', '0');
      await page.fill(field, value);
      const box = { message: await saveAndSay(page) };
      assert.equal(box.message, '保存设置失败：' + reason, field + ' = ' + value);
      assert.equal(await page.getAttribute(field, 'class'), 'form-input invalid');
      assert.equal(await page.locator('#page-settings .field-error').textContent(), reason);
    }
    assert.deepEqual(saves, []);
    assert.equal(ombrix.dataFile().settings.detectionInterval, 20);
    await context.close();
  });

  test('a save path that cannot be written is refused by the program, and nothing is stored', async () => {
    const { page, saves, ombrix, context } = await settingsPage(STORED);
    fs.writeFileSync(path.join(ombrix.dir, 'a-file'), 'x');
    for (const folder of ['/proc/ombrix-videos', path.join(ombrix.dir, 'a-file', 'videos')]) {
      await page.fill('#setting-savePath', folder);
      await page.fill('#setting-detectionInterval', '30');
      const box = { message: await saveAndSay(page) };
      assert.match(box.message, new RegExp('^保存设置失败：保存路径无法使用：' + folder.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&') +
        '（.+）。请填写一个已存在或可以创建、并且可以写入的文件夹$'), box.message);
      assert.equal(await page.getAttribute('#setting-savePath', 'class'), 'form-input invalid');
    }
    assert.equal(saves.length, 2);
    assert.deepEqual(ombrix.dataFile().settings, STORED);
    await context.close();
  });

  test('a stored choice that is no option shows none and must be chosen before saving', async () => {
    const { page, saves, context } = await settingsPage({ ...STORED, savePath: '', recordQuality: '4K', recordFormat: 'mkv' });
    const shown = await fields(page);
    assert.deepEqual([shown.recordQuality, shown.recordFormat], [['', -1], ['', -1]]);
    const box = { message: await saveAndSay(page) };
    assert.equal(box.message, '保存设置失败：请选择录制质量');
    assert.deepEqual(saves, []);
    await context.close();
  });

  test('a served page has no folder button and asks for the path on the machine that runs Ombrix', async () => {
    const { page, context } = await settingsPage(STORED);
    assert.equal(await page.isVisible('text=📁 选择文件夹'), false);
    assert.equal(await page.textContent('#save-path-help'), '录制文件在运行 Ombrix 的电脑上的保存位置：请直接输入该电脑上的文件夹路径');
    assert.equal(await page.inputValue('#setting-savePath'), '/srv/rec');
    await context.close();
  });
});
