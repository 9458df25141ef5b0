// The main window's frame and the streamer list: the empty view, the cards, removal, the
// card actions and the two number formats.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, streamer, waitFor, toastText } = require('./lib/harness');

const STREAMERS = [
  streamer('20250101000001', { name: '夜读', status: 'undetected', recordStrategy: 'auto', recordMode: 'video' }),
  streamer('20250101000002', { name: '', url: 'https://live.douyin.com/7300000002', status: 'live', recordMode: 'audio' }),
  streamer('20250101000003', {
    name: '<img src=x onerror="window.pwned=1"><b>粗体</b>', platform: 'kuaishou', status: 'offline',
    recordStrategy: 'manual', recordMode: 'vr',
  }),
  streamer('20250101000004', { name: '😀笑/脸', status: 'banned', recordStrategy: 'auto', recordMode: 'video' }),
];

describe('streamer list', () => {
  const suite = pageSuite();
  // The cards in the data file's order.
  const start = (options) => suite.open({ ...options, inAddedOrder: true });

  test('an empty list shows the empty view, whose button opens the add tab', async () => {
    const { page, consoleLines, context } = await start({});
    const empty = page.locator('#streamer-list-container .empty-state');
    await empty.waitFor();
    await waitFor(async () => (await page.title()) === 'Ombrix直播录屏 v1.0.4', 'the version in the title');
    assert.match(await page.getAttribute('link[rel=icon]', 'href'), /^data:image\/svg\+xml,/);
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    assert.equal(await empty.locator('.empty-icon').textContent(), '📝');
    assert.equal(await empty.locator('.empty-text').textContent(), '暂无主播信息，点击添加');

    // The control panel begins stopped; both dialogs are hidden.
    assert.equal(await page.textContent('#status-text'), '未启动');
    assert.equal(await page.isEnabled('#btn-detect'), true);
    assert.equal(await page.isEnabled('#btn-stop'), false);
    assert.equal(await page.getAttribute('#status-indicator', 'class'), 'status-dot inactive');
    assert.equal(await page.isVisible('#chrome-modal'), false);

    // Start-up order: the list, then the poll, then the update check (current here).
    await waitFor(() => consoleLines.includes('当前已是最新版本'));
    const order = ['App初始化...', '检查软件更新...', '当前已是最新版本'].map((l) => consoleLines.indexOf(l));
    assert.deepEqual(order.slice().sort((a, b) => a - b), order, consoleLines.join('\n'));
    assert.equal(await page.isVisible('#update-modal'), false);

    await empty.getByRole('button', { name: '添加主播' }).click();
    assert.equal(await page.isVisible('#page-add'), true);
    assert.equal(await page.isVisible('#page-list'), false);
    assert.equal(await page.textContent('.tab.active'), '添加主播');
    assert.equal(await page.evaluate(() => app.currentTab), 'add');
    await context.close();
  });

  test('cards show the last state seen while detection is stopped, and the mode, with every value as text', async () => {
    const { page, context } = await start({ streamers: STREAMERS });
    await page.locator('.streamer-card').nth(3).waitFor();
    const cards = await page.$$eval('.streamer-card', (nodes) => nodes.map((card) => ({
      avatar: card.querySelector('.avatar').textContent,
      name: card.querySelector('.streamer-name').textContent,
      status: card.querySelector('.streamer-status').textContent,
      note: card.querySelector('.waiting-note')?.textContent ?? null,
      mode: card.querySelector('.streamer-mode').textContent,
      badge: card.querySelector('.recording-badge') !== null,
      actions: Array.from(card.querySelectorAll('button'), (b) => [b.textContent, b.title]),
    })));
    // Served: no folder button (it would open on the machine that runs Ombrix).
    const common = [['⚙', '录制设置（仅此主播）'], ['🌐', '访问主页'], ['删除', '删除主播']];
    // Each strategy says what it does; a manual streamer can be recorded now once detection runs.
    const actions = [['自动录制', '自动录制：检测中开播即自动录制。点击改为手动录制（不再检测，正在进行的录制会结束）'], ...common];
    const manualActions = [['手动录制', '手动录制：不检测、不自动录制，需要时点「立即录制」。点击改为自动录制'],
      ['⏺ 立即录制', '请先点击「开始录制」开始检测'], ...common];
    assert.deepEqual(cards, [
      { avatar: '夜', name: '夜读', status: '抖音 · 尚未检测 · 未在检测', note: null,
        mode: '录制模式: 视频', badge: false, actions },
      { avatar: '主', name: 'https://live.douyin.com/7300000002', status: '抖音 · 上次检测：直播中 · 未在检测', note: null,
        mode: '录制模式: 音频', badge: false, actions },
      { avatar: '<', name: '<img src=x onerror="window.pwned=1"><b>粗体</b>', status: 'kuaishou · 上次检测：离线 · 手动录制',
        note: null, mode: '录制模式: VR', badge: false, actions: manualActions },
      { avatar: '😀', name: '😀笑/脸', status: '抖音 · 上次检测：离线 · 未在检测', note: null, mode: '录制模式: 视频', badge: false,
        actions },
    ]);
    // The name with markup stayed text: no element was made from it, no script ran.
    assert.equal(await page.locator('#streamer-list-container img, #streamer-list-container b').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    // While detection runs the live state and the strategy are said, with the waiting note
    // (green: it is the normal state) on the automatic ones that are not live.
    // (The poll is held, as it would rightly say that nothing runs.)
    // An answer of the poll already on its way is dropped as this page's Start drops it.
    await page.evaluate(() => {
      app.loadDetectorStatus = async () => {};
      app.statusEpoch++;
      app.setDetectionRunning(true, '检测中...');
    });
    assert.deepEqual(await page.locator('.streamer-status').allTextContents(), [
      '抖音 · 尚未检测 · 自动录制（等待开播自动录制）', '抖音 · 🔴 直播中 · 自动录制', 'kuaishou · 上次检测：离线 · 手动录制',
      '抖音 · 离线 · 自动录制',
    ]);
    // Found and read in one step, and waited for: a card drawn again in between would
    // leave a detached node (whose computed style is empty), or none for a moment.
    const note = await (await page.waitForFunction(() => {
      const n = document.querySelector('.waiting-note');
      return n && n.isConnected ? [getComputedStyle(n).color, getComputedStyle(n).fontWeight] : null;
    })).jsonValue();
    // The normal waiting state, not an error: green, not bold red.
    assert.deepEqual(note, ['rgb(46, 125, 50)', '400']);
    await context.close();
  });

  test('removal asks first: Cancel sends nothing, OK removes the streamer', async () => {
    const { page, context, dialogs, ombrix } = await start({ streamers: STREAMERS });
    await page.locator('.streamer-card').nth(3).waitFor();
    const removals = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/RemoveStreamer')) removals.push(request.postDataJSON());
    });

    dialogs.cancelNext();
    const [asked] = await Promise.all([dialogs.next(), page.locator('.streamer-card').first().getByTitle('删除主播').click()]);
    // It names the streamer and says what becomes of the files.
    assert.deepEqual(asked, { type: 'confirm', message: '确认删除主播「夜读」？\n已录制的文件会保留在保存目录中，不会被删除。' });
    assert.deepEqual(removals, []);
    assert.equal(await page.locator('.streamer-card').count(), 4);

    const [again] = await Promise.all([dialogs.next(), page.locator('.streamer-card').first().getByTitle('删除主播').click()]);
    assert.equal(again.message, '确认删除主播「夜读」？\n已录制的文件会保留在保存目录中，不会被删除。');
    await page.waitForFunction(() => document.querySelectorAll('.streamer-card').length === 3);
    assert.deepEqual(removals, [['20250101000001']]);
    assert.equal(await page.locator('.streamer-card .streamer-name').first().textContent(), 'https://live.douyin.com/7300000002');
    assert.deepEqual(ombrix.dataFile().streamers.map((s) => s.id), ['20250101000002', '20250101000003', '20250101000004']);
    await context.close();
  });

  test('a removal that cannot be saved says why and keeps the card', async () => {
    const { page, context, dialogs, ombrix } = await start({ streamers: STREAMERS });
    await page.locator('.streamer-card').nth(3).waitFor();
    // The data file is damaged while the program runs: nothing can be saved any more.
    fs.writeFileSync(path.join(ombrix.dir, 'data', 'streamers.json'), '{');

    const [asked] = await Promise.all([dialogs.next(), page.locator('.streamer-card').first().getByTitle('删除主播').click()]);
    assert.equal(asked.message, '确认删除主播「夜读」？\n已录制的文件会保留在保存目录中，不会被删除。');
    assert.match(await toastText(page, '删除主播失败'), /^删除主播失败：.*不会保存/s);
    assert.equal(await page.locator('.streamer-card').count(), 4);
    await context.close();
  });

  test('a served card has no folder button (it would open on the machine that runs Ombrix); its page opens in the viewer\'s browser', async () => {
    const { page, context, ombrix, blocked } = await start({
      streamers: STREAMERS,
      settings: { detectionInterval: 15, savePath: '', streamSource: 'flv', recordQuality: '超清', recordFormat: 'ts',
        limitDuration: 0, limitSize: 0, sliceDuration: 3600, segmentSize: 0 },
    });
    await page.locator('.streamer-card').nth(3).waitFor();
    await page.locator('.streamer-card').nth(1).getByTitle('访问主页').click();
    await waitFor(() => blocked.includes('https://live.douyin.com/7300000002'), 'the page opening here');
    assert.equal(await page.getByTitle('打开录制目录').count(), 0);
    assert.deepEqual(ombrix.opened(), []);
    await context.close();
  });

  test('the switch on a card makes a streamer manual and automatic again, and is stored', async () => {
    const { page, context, ombrix } = await start({ streamers: STREAMERS });
    await page.locator('.streamer-card').nth(3).waitFor();
    const first = page.locator('.streamer-card').first();
    await first.getByRole('button', { name: '自动录制' }).click();
    await first.getByRole('button', { name: '手动录制' }).waitFor();
    assert.equal(await first.locator('.streamer-status').textContent(), '抖音 · 尚未检测 · 手动录制');
    assert.equal(ombrix.dataFile().streamers[0].recordStrategy, 'manual');
    await first.getByRole('button', { name: '手动录制' }).click();
    await first.getByRole('button', { name: '自动录制' }).waitFor();
    assert.equal(ombrix.dataFile().streamers[0].recordStrategy, 'auto');
    // A reload shows what was stored.
    await page.reload();
    await page.locator('.streamer-card').nth(3).waitFor();
    assert.equal(await page.locator('.streamer-card').first().locator('.action-button.strategy').textContent(), '自动录制');
    await context.close();
  });

  test('formatDuration and formatFileSize', async () => {
    const { page, context } = await start({});
    const values = await page.evaluate(() => ({
      durations: [undefined, 0, 3661, 360000, 59.9].map((s) => app.formatDuration(s)),
      sizes: [undefined, 0, 500, 1048576, 1073741824, 1.5 * 1073741824].map((b) => app.formatFileSize(b)),
    }));
    assert.deepEqual(values, {
      durations: ['00:00:00', '00:00:00', '01:01:01', '100:00:00', '00:00:59'],
      sizes: ['0 MB', '0 MB', '0.00 MB', '1.00 MB', '1.00 GB', '1.50 GB'],
    });
    await context.close();
  });

  test('the recordings poll asks again and again while the list shows', async () => {
    const { page, context } = await start({});
    let polls = 0;
    page.on('request', (request) => {
      if (request.url().endsWith('/api/GetAllRecordings')) polls++;
    });
    await waitFor(() => polls >= 2);
    assert.ok(polls >= 2);
    await context.close();
  });
});
