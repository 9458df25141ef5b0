// The settings tab's 通知 block: which events are told, and the message channels
// (ntfy, Bark, Telegram, ..., mail), saved through UpdateNotifySettings and tried with a
// test message. Secrets come from the program only masked: their fields stay empty, an
// empty field keeps the stored secret, 清除 removes it. Values from the program are set
// as text, never as markup. Its controls carry data-notify-action (not data-action), so
// the page's own dispatcher leaves them alone.
'use strict';

const notifySettings = (() => {
  const EVENTS = [
    ['started', '开始录制'],
    ['finished', '录制完成（时长、大小）'],
    ['failed', '录制失败（原因）'],
    ['blocked', '被抖音限制访问（暂停检测）'],
    ['disk_low', '磁盘空间不足'],
    ['login_expired', '登录 Cookie 失效'],
  ];
  // [title, [[key, label, placeholder], ...]]
  const CHANNELS = [
    ['ntfy', [['ntfy_url', '主题地址', 'https://ntfy.sh/你的主题']]],
    ['Bark', [['bark_url', '设备地址', 'https://api.day.app/你的Key']]],
    ['Telegram 机器人', [
      ['telegram_bot_token', 'Bot Token', '123456:ABC…'],
      ['telegram_chat_id', 'Chat ID', '例如 123456789'],
      ['telegram_api', 'API 地址', 'https://api.telegram.org'],
    ]],
    ['Server酱', [
      ['serverchan_key', 'SendKey', 'SCT…'],
      ['serverchan_api', 'API 地址', 'https://sctapi.ftqq.com'],
    ]],
    ['PushPlus', [
      ['pushplus_token', 'Token', ''],
      ['pushplus_api', 'API 地址', 'https://www.pushplus.plus/send'],
    ]],
    ['钉钉机器人', [['dingtalk_webhook', 'Webhook 地址', 'https://oapi.dingtalk.com/robot/send?access_token=…']]],
    ['企业微信机器人', [['wecom_webhook', 'Webhook 地址', 'https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=…']]],
    ['飞书机器人', [['feishu_webhook', 'Webhook 地址', 'https://open.feishu.cn/open-apis/bot/v2/hook/…']]],
    ['邮件（SMTP）', [
      ['smtp_url', 'SMTP 服务器', 'smtps://smtp.example.com:465'],
      ['smtp_user', '用户名', ''],
      ['smtp_password', '密码', ''],
      ['mail_from', '发件人', 'me@example.com'],
      ['mail_to', '收件人（多个用逗号分隔）', 'me@example.com'],
    ]],
    ['Webhook（JSON）', [['webhook_url', '地址', 'https://example.com/hook']]],
  ];

  let secrets = new Set();   // keys the program shows masked
  let clearing = new Set();  // secrets to remove at the next save
  let busy = false;

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function field(key) {
    return document.getElementById('notify-' + key);
  }

  function build(root) {
    root.replaceChildren();
    root.appendChild(make('h2', 'section-title', '通知'));
    root.appendChild(make('p', 'form-help',
      '录制开始、结束或出错时发消息到手机。填写要用的渠道即可，留空的不发送。'));

    const events = make('div', 'form-group');
    events.appendChild(make('span', 'form-label', '通知哪些事件'));
    for (const [name, label] of EVENTS) {
      const line = make('label', 'form-switch');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = 'notify-event-' + name;
      box.dataset.event = name;
      line.append(box, document.createTextNode(' ' + label));
      events.appendChild(line);
    }
    root.appendChild(events);

    for (const [title, keys] of CHANNELS) {
      const group = make('fieldset', 'form-group notify-channel');
      group.appendChild(make('legend', 'form-label', title));
      for (const [key, label, placeholder] of keys) {
        const row = make('div', 'notify-row');
        const name = make('label', 'notify-label', label);
        name.htmlFor = 'notify-' + key;
        const input = document.createElement('input');
        input.type = 'text';
        input.id = 'notify-' + key;
        input.className = 'form-input';
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.dataset.placeholder = placeholder;
        input.placeholder = placeholder;
        const clear = make('button', 'secondary-button hidden', '清除');
        clear.type = 'button';
        clear.id = 'notify-clear-' + key;
        clear.dataset.notifyAction = 'clear';
        clear.dataset.key = key;
        const inputs = make('div', 'input-row');
        inputs.append(input, clear);
        row.append(name, inputs);
        group.appendChild(row);
      }
      root.appendChild(group);
    }

    const buttons = make('div', 'input-row');
    const save = make('button', 'primary-button', '保存通知设置');
    save.type = 'button';
    save.dataset.notifyAction = 'save';
    const test = make('button', 'secondary-button', '发送测试消息');
    test.type = 'button';
    test.id = 'notify-test';
    test.dataset.notifyAction = 'test';
    buttons.append(save, test);
    root.appendChild(buttons);
    const report = make('div', 'add-report hidden');
    report.id = 'notify-report';
    report.setAttribute('role', 'status');
    root.appendChild(report);
  }

  function report(lines) {
    const node = document.getElementById('notify-report');
    node.textContent = lines.join('\n');
    node.classList.toggle('hidden', lines.length === 0);
  }

  function show(view) {
    const values = (view && view.values) || {};
    secrets = new Set(Array.isArray(view && view.secrets) ? view.secrets : []);
    clearing = new Set();
    const on = new Set(Array.isArray(view && view.events) ? view.events : []);
    for (const [name] of EVENTS) document.getElementById('notify-event-' + name).checked = on.has(name);
    for (const [, keys] of CHANNELS) {
      for (const [key] of keys) {
        const input = field(key);
        const value = typeof values[key] === 'string' ? values[key] : '';
        input.classList.remove('invalid');
        if (secrets.has(key)) {
          // Only the mask comes back: the field stays empty and says what is stored.
          input.type = 'password';
          input.value = '';
          input.placeholder = value ? '已保存 ' + value + '（留空则不变）' : input.dataset.placeholder;
          document.getElementById('notify-clear-' + key).classList.toggle('hidden', !value);
        } else {
          input.value = value;
        }
      }
    }
  }

  async function load() {
    try {
      show(await backend.call('GetNotifySettings'));
    } catch (reason) {
      console.error('加载通知设置失败:', reason);
      report(['加载通知设置失败: ' + reason]);
    }
  }

  function collect() {
    const values = {};
    for (const [, keys] of CHANNELS) {
      for (const [key] of keys) {
        const text = field(key).value.trim();
        if (secrets.has(key)) {
          if (text === '') continue;  // kept, or removed when 清除 was pressed
          clearing.delete(key);       // a new value replaces it
        }
        values[key] = text;
      }
    }
    const events = EVENTS.map(([name]) => name).filter((name) => document.getElementById('notify-event-' + name).checked);
    return { events, values, clear: Array.from(clearing) };
  }

  async function save() {
    try {
      await backend.call('UpdateNotifySettings', collect());
    } catch (reason) {
      // The program names the key of a value it refused.
      for (const [, keys] of CHANNELS) {
        for (const [key] of keys) field(key).classList.toggle('invalid', String(reason).includes(key + ' ('));
      }
      report(['保存通知设置失败: ' + reason]);
      return false;
    }
    await load();
    return true;
  }

  async function run(action, key) {
    if (action === 'clear') {
      clearing.add(key);
      field(key).value = '';
      field(key).placeholder = '保存后清除';
      return;
    }
    if (busy) return;
    busy = true;
    try {
      if (action === 'save') {
        if (await save()) report(['通知设置已保存']);
      } else if (action === 'test') {
        // What is on the form is what gets tried.
        if (!(await save())) return;
        report(['正在发送测试消息…']);
        try {
          const answer = await backend.call('SendTestNotification');
          const results = Array.isArray(answer && answer.results) ? answer.results : [];
          report(results.map((r) => (r.ok ? '✅ ' + r.channel + ' 发送成功' : '❌ ' + r.channel + ' 发送失败: ' + r.error)));
        } catch (reason) {
          report(['发送测试消息失败: ' + reason]);
        }
      }
    } finally {
      busy = false;
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    const root = document.getElementById('notify-settings');
    if (!root) return;
    build(root);
    root.addEventListener('click', (event) => {
      const control = event.target instanceof Element ? event.target.closest('[data-notify-action]') : null;
      if (!control) return;
      run(control.dataset.notifyAction, control.dataset.key).catch((e) => console.error(e));
    });
    // Read afresh each time the settings tab is shown, as the rest of the tab is.
    const page = document.getElementById('page-settings');
    let shown = false;
    new MutationObserver(() => {
      const now = page.classList.contains('active');
      if (now && !shown) load();
      shown = now;
    }).observe(page, { attributes: true, attributeFilter: ['class'] });
    if (page.classList.contains('active')) load();
  });

  return { load };
})();

window.notifySettings = notifySettings;
