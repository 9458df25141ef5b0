// The log tab (日志): the program's application log as it is written, the last lines
// and then each new one, narrowed to one streamer or one kind of line. The same in the
// window and in a served page: it reads the log through GetLogTail. Lines are text,
// never markup.
'use strict';

const LOG_POLL_MS = 2000;
const LOG_MOST_LINES = 3000;  // older lines give way

// Which lines a kind keeps.
const LOG_KINDS = {
  all: () => true,
  error: (line) => line.includes('❌') || line.includes('失败') || /\berror\b/i.test(line),
  warning: (line) => line.includes('⚠️'),
  recording: (line) => line.includes('录制'),
  check: (line) => line.includes('检测') || line.includes('直播') || line.includes('获取信息'),
};

const logTab = {
  file: '',
  offset: 0,
  lines: [],
  timer: null,
  reading: false,
  failed: '',

  open() {
    this.fillStreamerChoice();
    this.read();
    if (!this.timer) this.timer = setInterval(() => this.tick(), LOG_POLL_MS);
  },

  // Only while the tab shows: a hidden tab reads nothing.
  tick() {
    if (app.currentTab !== 'log') {
      clearInterval(this.timer);
      this.timer = null;
      return;
    }
    this.read();
  },

  async read() {
    if (this.reading) return;
    this.reading = true;
    try {
      const tail = await backend.call('GetLogTail', this.file, this.offset);
      this.failed = '';
      if (tail.restarted || tail.file !== this.file) this.lines = [];
      this.file = String(tail.file || '');
      this.offset = Number(tail.offset) || 0;
      const added = Array.isArray(tail.lines) ? tail.lines.map(String) : [];
      if (added.length > 0 || tail.restarted) {
        this.lines = this.lines.concat(added).slice(-LOG_MOST_LINES);
      }
      this.render(added.length > 0 || tail.restarted);
    } catch (reason) {
      console.error('读取日志失败:', reason);
      this.failed = '读取日志失败：' + reason;
      this.render(false);
    } finally {
      this.reading = false;
    }
  },

  fillStreamerChoice() {
    const choice = byId('log-streamer');
    const chosen = choice.value;
    const options = [new Option('全部主播', '')];
    for (const s of app.streamers) {
      const name = String(s.name || s.url || s.id);
      options.push(new Option(name, name));
    }
    choice.replaceChildren(...options);
    choice.value = options.some((o) => o.value === chosen) ? chosen : '';
  },

  shownLines() {
    const streamer = byId('log-streamer').value;
    const kind = LOG_KINDS[byId('log-kind').value] || LOG_KINDS.all;
    return this.lines.filter((line) => (!streamer || line.includes(streamer)) && kind(line));
  },

  render(grew) {
    const box = byId('log-lines');
    const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 8;
    const shown = this.shownLines();
    byId('log-status').textContent = this.failed ||
      (this.file ? this.file + DOT + '显示 ' + shown.length + ' / ' + this.lines.length + ' 行' : '还没有日志文件');
    byId('log-status').classList.toggle('error', Boolean(this.failed));
    if (!grew && box.childElementCount === shown.length && box.dataset.filter === this.filterKey()) return;
    box.dataset.filter = this.filterKey();
    box.replaceChildren(...shown.map((line) => {
      const row = element('div', 'log-line', line);
      if (LOG_KINDS.error(line)) row.classList.add('error');
      else if (LOG_KINDS.warning(line)) row.classList.add('warning');
      return row;
    }));
    if (shown.length === 0) box.append(element('div', 'log-empty', this.lines.length ? '没有符合条件的日志' : '暂无日志'));
    // Follows new lines while the reader stays at the end (or asked to follow).
    if (byId('log-follow').checked || atEnd) box.scrollTop = box.scrollHeight;
  },

  filterKey() {
    return byId('log-streamer').value + '|' + byId('log-kind').value;
  },
};

window.logTab = logTab;

document.addEventListener('DOMContentLoaded', () => {
  for (const id of ['log-streamer', 'log-kind']) byId(id).addEventListener('change', () => logTab.render(true));
});
