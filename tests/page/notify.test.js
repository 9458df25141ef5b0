// The settings tab's 通知 block: secrets shown masked, saved through the program, and
// the test message reaching loopback services that speak the Telegram and ntfy APIs.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { pageSuite, waitFor } = require('./lib/harness');

// One loopback server for both services: it keeps every request and answers as each does.
function startServices() {
  const received = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.setHeader('Content-Type', 'application/json');
      res.end(req.url.startsWith('/bot') ? '{"ok":true,"result":{}}' : '{"id":"m1"}');
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, received, base: 'http://127.0.0.1:' + server.address().port }));
  });
}

describe('notification settings', () => {
  const suite = pageSuite();
  let services;

  before(async () => { services = await startServices(); });
  after(() => new Promise((resolve) => services.server.close(resolve)));

  async function notifyBlock() {
    const opened = await suite.open({
      streamers: [],
      config: ['[notify]', `telegram_api = ${services.base}`, 'telegram_bot_token = 424242:TOKEN-FROM-INI',
        'telegram_chat_id = 777'],
    });
    const saves = [];
    opened.page.on('request', (request) => {
      if (request.url().endsWith('/api/UpdateNotifySettings')) saves.push(request.postDataJSON());
    });
    await opened.page.click('text=⚙️ 设置');
    await waitFor(async () => (await opened.page.inputValue('#notify-telegram_chat_id')) === '777', 'the block being filled');
    return { saves, ...opened };
  }

  test('secrets come back masked, the test message reaches every channel', async () => {
    const { page, saves, ombrix } = await notifyBlock();
    assert.equal(await page.inputValue('#notify-telegram_bot_token'), '');
    assert.equal(await page.getAttribute('#notify-telegram_bot_token', 'placeholder'), '已保存 4242…（留空则不变）');
    assert.equal(await page.getAttribute('#notify-telegram_bot_token', 'type'), 'password');
    assert.equal(await page.isChecked('#notify-event-finished'), true);
    assert.equal((await page.content()).includes('TOKEN-FROM-INI'), false);

    await page.fill('#notify-ntfy_url', services.base + '/ombrix-topic');
    await page.uncheck('#notify-event-started');
    await page.click('text=发送测试消息');
    await waitFor(async () => (await page.textContent('#notify-report')).includes('telegram'), 'the test report');
    assert.equal(await page.textContent('#notify-report'), '✅ ntfy 发送成功\n✅ telegram 发送成功');

    // The form was saved first: the token left empty, so the stored one stays.
    assert.equal(saves.length, 1);
    assert.equal('telegram_bot_token' in saves[0][0].values, false);
    assert.deepEqual(saves[0][0].events, ['finished', 'failed', 'blocked', 'disk_low', 'login_expired']);
    const paths = services.received.map((r) => r.method + ' ' + r.url).sort();
    assert.deepEqual(paths, ['POST /bot424242:TOKEN-FROM-INI/sendMessage', 'POST /ombrix-topic']);
    const telegram = services.received.find((r) => r.url.startsWith('/bot'));
    assert.equal(JSON.parse(telegram.body).chat_id, '777');
    assert.equal(ombrix.log().includes('TOKEN-FROM-INI'), false);
  });

  test('a value the program refuses is marked and nothing is saved', async () => {
    const { page } = await notifyBlock();
    await page.fill('#notify-dingtalk_webhook', 'ftp://robot.example/send');
    await page.click('text=保存通知设置');
    await waitFor(async () => (await page.textContent('#notify-report')).includes('失败'), 'the refusal');
    assert.equal(await page.textContent('#notify-report'),
      '保存通知设置失败: 通知设置未保存: dingtalk_webhook (不是 http 或 https 地址)');
    assert.equal(await page.getAttribute('#notify-dingtalk_webhook', 'class'), 'form-input invalid');

    // Fixed, and the token removed with 清除: both are saved.
    await page.fill('#notify-dingtalk_webhook', '');
    await page.click('#notify-clear-telegram_bot_token');
    await page.click('text=保存通知设置');
    await waitFor(async () => (await page.textContent('#notify-report')) === '通知设置已保存', 'the save');
    assert.equal(await page.getAttribute('#notify-telegram_bot_token', 'placeholder'), '123456:ABC…');
  });
});
