// The chat of a recording in its player (录制文件): the comments scrolling over the video
// at their time (on or off, how many at once, how large), a line of comments a minute
// under the video that seeks to the minute clicked, and a search whose moments seek too.
// The program reads the .jsonl beside the recording (GetChatTimeline, GetRecordingChat a
// minute at a time, SearchRecordingChat): the page never downloads a long broadcast's
// chat. Comments are inserted as text, never as markup. recordings.js calls open(),
// close() and addCount().
'use strict';

const chatReplay = (() => {
  const SETTINGS_KEY = 'ombrix.chatReplay';
  // How many comments may be on the screen at once; the rest of a busy moment is left out.
  const DENSITIES = { low: { label: '少', most: 10 }, medium: { label: '中', most: 30 }, high: { label: '多', most: 80 } };
  const SIZES = { small: { label: '小', px: 16 }, medium: { label: '中', px: 22 }, large: { label: '大', px: 30 } };
  const SCROLL_SECONDS = 8;   // a comment's way across the picture
  const STRETCH_SECONDS = 60; // the comments are asked for a minute at a time
  const MOST_A_STRETCH = 1000;
  const KEPT_STRETCHES = 6;
  const SEARCH_MOST = 100;
  const SEEK_JUMP = 1.5;      // a step of the clock larger than this is a seek

  const defaults = { on: true, density: 'medium', size: 'medium' };

  function loadSettings() {
    try {
      const saved = JSON.parse(localStorage.getItem(SETTINGS_KEY) || '{}');
      return {
        on: typeof saved.on === 'boolean' ? saved.on : defaults.on,
        density: Object.prototype.hasOwnProperty.call(DENSITIES, saved.density) ? saved.density : defaults.density,
        size: Object.prototype.hasOwnProperty.call(SIZES, saved.size) ? saved.size : defaults.size,
      };
    } catch (e) {
      return { ...defaults };
    }
  }

  function node(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = String(text);
    return el;
  }

  function clockText(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    const h = Math.floor(s / 3600);
    const mm = String(Math.floor(s / 60) % 60).padStart(2, '0');
    const ss = String(s % 60).padStart(2, '0');
    return h > 0 ? h + ':' + mm + ':' + ss : mm + ':' + ss;
  }

  function countText(n) {
    return Number(n).toLocaleString('en-US');
  }

  function choice(id, label, options, value, onChange) {
    const box = node('label', 'chat-choice', label + ' ');
    const select = node('select');
    select.id = id;
    for (const [key, option] of Object.entries(options)) {
      const entry = node('option', '', option.label);
      entry.value = key;
      select.append(entry);
    }
    select.value = value;
    select.addEventListener('change', () => onChange(select.value));
    box.append(select);
    return box;
  }

  return {
    settings: loadSettings(),
    item: null,
    video: null,
    opened: 0,          // which opening the answers on their way belong to
    stretches: new Map(), // minute -> comments, or null while asked for
    shown: new Map(),   // key -> { el, comment, lane, width }
    passed: new Set(),  // keys left out of a busy moment: not shown later on the way
    lanes: [],          // when each lane takes a new comment (video seconds)
    lastTime: 0,
    frame: 0,
    perMinute: [],
    built: false,

    // The overlay and the panel, once, around the player's video.
    build() {
      if (this.built) return;
      this.built = true;
      const video = document.getElementById('player-video');
      const stage = node('div', 'chat-stage');
      video.before(stage);
      this.overlay = node('div', 'chat-overlay');
      this.overlay.id = 'chat-overlay';
      this.overlay.setAttribute('aria-hidden', 'true');
      stage.append(video, this.overlay);

      const panel = node('div', 'chat-panel hidden');
      panel.id = 'chat-panel';
      this.minutes = node('div', 'chat-minutes');
      this.minutes.id = 'chat-minutes';
      this.minutes.title = '每分钟的弹幕数：点击跳到那一分钟';
      this.minutes.addEventListener('click', (event) => {
        const bar = event.target.closest('.chat-minute');
        if (bar) this.seek(Number(bar.dataset.minute) * 60);
      });
      this.cursor = node('div', 'chat-cursor');

      const controls = node('div', 'chat-controls');
      this.toggle = node('button', 'grey chat-toggle');
      this.toggle.type = 'button';
      this.toggle.id = 'chat-toggle';
      this.toggle.addEventListener('click', () => this.change({ on: !this.settings.on }));
      this.total = node('span', 'chat-total');
      this.total.id = 'chat-total';
      this.download = node('a', 'action-button chat-download hidden', '⬇ 弹幕');
      this.download.title = '下载这个录制文件的弹幕（.jsonl）';
      controls.append(this.toggle,
        choice('chat-density', '密度', DENSITIES, this.settings.density, (density) => this.change({ density })),
        choice('chat-size', '字号', SIZES, this.settings.size, (size) => this.change({ size })),
        this.total, this.download);

      const search = node('form', 'chat-search');
      this.query = node('input');
      this.query.id = 'chat-query';
      this.query.type = 'search';
      this.query.placeholder = '在弹幕中搜索';
      this.query.maxLength = 100;
      const go = node('button', 'grey', '搜索');
      go.type = 'submit';
      search.append(this.query, go);
      search.addEventListener('submit', (event) => {
        event.preventDefault();
        this.search(this.query.value);
      });
      this.found = node('div', 'chat-found');
      this.found.id = 'chat-found';
      this.found.addEventListener('click', (event) => {
        const moment = event.target.closest('.chat-moment');
        if (moment) this.seek(Number(moment.dataset.t));
      });
      this.panel = panel;
      panel.append(this.minutes, controls, search, this.found);
      stage.after(panel);
      this.showSettings();
    },

    // The list's row: the recording's count of comments.
    addCount(facts, item) {
      if (typeof item.chatCount !== 'number') return;
      const count = node('span', 'file-chat', '💬 ' + countText(item.chatCount));
      count.title = '弹幕 ' + countText(item.chatCount) + ' 条';
      facts.append(' ', count);
    },

    open(item, video) {
      this.build();
      this.close();
      if (typeof item.chatCount !== 'number') return;
      this.item = item;
      this.video = video;
      const opened = ++this.opened;
      this.panel.classList.remove('hidden');
      this.total.textContent = '💬 ' + countText(item.chatCount) + ' 条弹幕';
      if (backend.served && item.url) {
        const url = new URL(String(item.url), window.location.href);
        url.searchParams.set('chat', '1');
        url.searchParams.set('download', '1');
        this.download.href = url.href;
        this.download.download = String(item.file).split('/').pop().replace(/\.[^.]*$/, '') + '.jsonl';
        this.download.classList.remove('hidden');
      }
      this.onMeta = () => this.drawMinutes();
      video.addEventListener('loadedmetadata', this.onMeta);
      backend.call('GetChatTimeline', String(item.id)).then((timeline) => {
        if (opened !== this.opened) return;
        this.perMinute = Array.isArray(timeline.perMinute) ? timeline.perMinute.map(Number) : [];
        this.drawMinutes();
      }).catch((e) => console.warn('弹幕时间线读取失败:', e));
      const tick = () => {
        this.frame = requestAnimationFrame(tick);
        this.step();
      };
      this.frame = requestAnimationFrame(tick);
    },

    close() {
      ++this.opened;
      if (this.frame) cancelAnimationFrame(this.frame);
      this.frame = 0;
      if (this.video && this.onMeta) this.video.removeEventListener('loadedmetadata', this.onMeta);
      this.item = null;
      this.video = null;
      this.stretches.clear();
      this.clearScreen();
      this.perMinute = [];
      if (!this.built) return;
      this.panel.classList.add('hidden');
      this.download.classList.add('hidden');
      this.minutes.replaceChildren();
      this.found.replaceChildren();
      this.query.value = '';
    },

    change(partial) {
      this.settings = { ...this.settings, ...partial };
      try {
        localStorage.setItem(SETTINGS_KEY, JSON.stringify(this.settings));
      } catch (e) {
        console.warn('弹幕设置未能保存:', e);
      }
      this.showSettings();
      this.clearScreen();
    },

    showSettings() {
      this.toggle.textContent = this.settings.on ? '💬 弹幕：开' : '💬 弹幕：关';
      this.toggle.setAttribute('aria-pressed', String(this.settings.on));
      this.overlay.classList.toggle('hidden', !this.settings.on);
      this.overlay.style.fontSize = SIZES[this.settings.size].px + 'px';
      document.getElementById('chat-density').value = this.settings.density;
      document.getElementById('chat-size').value = this.settings.size;
    },

    seek(seconds) {
      if (!this.video || !Number.isFinite(seconds)) return;
      this.video.currentTime = Math.max(0, seconds);
    },

    // ---- The line of comments a minute ----

    drawMinutes() {
      if (!this.item) return;
      const duration = Number.isFinite(this.video.duration) ? this.video.duration : Number(this.item.duration) || 0;
      const count = Math.max(this.perMinute.length, Math.ceil(duration / 60), 1);
      const most = Math.max(1, ...this.perMinute);
      const bars = [];
      for (let m = 0; m < count; ++m) {
        const n = this.perMinute[m] || 0;
        const bar = node('div', 'chat-minute');
        bar.dataset.minute = String(m);
        bar.dataset.count = String(n);
        bar.style.height = (n === 0 ? 0 : Math.max(8, Math.round(n / most * 100))) + '%';
        bar.title = clockText(m * 60) + ' 起的一分钟：' + countText(n) + ' 条弹幕';
        bars.push(bar);
      }
      this.minutes.replaceChildren(...bars, this.cursor);
    },

    // ---- Comments over the video ----

    clearScreen() {
      for (const shown of this.shown.values()) shown.el.remove();
      this.shown.clear();
      this.passed.clear();
      this.lanes = [];
    },

    // The comments of a minute: asked for once, kept for the minutes around the playhead.
    stretch(minute) {
      if (minute < 0) return [];
      if (this.stretches.has(minute)) return this.stretches.get(minute) || [];
      this.stretches.set(minute, null);
      const opened = this.opened;
      const id = String(this.item.id);
      backend.call('GetRecordingChat', id, minute * STRETCH_SECONDS, (minute + 1) * STRETCH_SECONDS, MOST_A_STRETCH)
        .then((answer) => {
          if (opened !== this.opened) return;
          this.stretches.set(minute, Array.isArray(answer.comments) ? answer.comments : []);
        })
        .catch((e) => {
          console.warn('弹幕读取失败:', e);
          if (opened === this.opened) this.stretches.delete(minute);
        });
      // Far ones go: the stretches around the playhead are what a frame needs.
      if (this.stretches.size > KEPT_STRETCHES) {
        for (const kept of this.stretches.keys()) {
          if (Math.abs(kept - minute) > 2) this.stretches.delete(kept);
        }
      }
      return [];
    },

    step() {
      const video = this.video;
      if (!video) return;
      const now = video.currentTime;
      if (now < this.lastTime - 0.05 || now > this.lastTime + SEEK_JUMP) this.clearScreen();
      this.lastTime = now;
      const minute = Math.floor(now / STRETCH_SECONDS);
      this.moveCursor(now);
      this.stretch(minute + 1);  // ahead of the playhead
      if (!this.settings.on) return;
      const width = this.overlay.clientWidth;
      const height = this.overlay.clientHeight;
      // The comments whose way across the picture is under way now.
      const due = new Map();
      for (let m = Math.floor((now - SCROLL_SECONDS) / STRETCH_SECONDS); m <= minute; ++m) {
        this.stretch(m).forEach((c, i) => {
          const t = Number(c.t);
          if (t <= now && t > now - SCROLL_SECONDS) due.set(m + ':' + i, c);
        });
      }
      for (const [key, shown] of this.shown) {
        if (!due.has(key)) {
          shown.el.remove();
          this.shown.delete(key);
        }
      }
      const most = DENSITIES[this.settings.density].most;
      const lineHeight = SIZES[this.settings.size].px * 1.35;
      const laneCount = Math.max(1, Math.floor((height * 0.75) / lineHeight));
      for (const [key, c] of due) {
        if (this.shown.has(key) || this.passed.has(key)) continue;
        if (this.shown.size >= most) {
          this.passed.add(key);
          continue;
        }
        const el = node('div', c.kind === 'gift' ? 'chat-comment gift' : 'chat-comment', c.text);
        el.dataset.t = String(c.t);
        this.overlay.append(el);
        const lane = this.laneFor(Number(c.t), laneCount, el.offsetWidth, width);
        el.style.top = Math.round(lane * lineHeight) + 'px';
        this.shown.set(key, { el, t: Number(c.t), width: el.offsetWidth });
      }
      for (const shown of this.shown.values()) {
        const x = width - ((now - shown.t) / SCROLL_SECONDS) * (width + shown.width);
        shown.el.style.transform = 'translateX(' + Math.round(x) + 'px)';
      }
    },

    // A lane takes the next comment once the last one's tail has left the right edge.
    laneFor(t, laneCount, textWidth, width) {
      this.lanes.length = laneCount;
      let best = 0;
      for (let i = 0; i < laneCount; ++i) {
        const free = this.lanes[i] || 0;
        if (free <= t) {
          best = i;
          break;
        }
        if (free < (this.lanes[best] || 0)) best = i;
      }
      const speed = (width + textWidth) / SCROLL_SECONDS;
      this.lanes[best] = t + (textWidth + 24) / Math.max(speed, 1);
      return best;
    },

    // Where the playhead is on the line of minutes.
    moveCursor(now) {
      const count = this.minutes.childElementCount - 1;
      if (count <= 0) return;
      this.cursor.style.left = Math.min(100, (now / (count * 60)) * 100) + '%';
    },

    // ---- Search ----

    async search(word) {
      const text = String(word).trim();
      if (!this.item || !text) {
        this.found.replaceChildren();
        return;
      }
      const opened = this.opened;
      this.found.replaceChildren(node('div', 'chat-found-head', '搜索中…'));
      let answer;
      try {
        answer = await backend.call('SearchRecordingChat', String(this.item.id), text, SEARCH_MOST);
      } catch (e) {
        if (opened === this.opened) this.found.replaceChildren(node('div', 'chat-found-head', '搜索失败：' + (e && e.message ? e.message : e)));
        return;
      }
      if (opened !== this.opened) return;
      const moments = Array.isArray(answer.moments) ? answer.moments : [];
      const total = Number(answer.total) || 0;
      const head = total === 0 ? '没有含「' + text + '」的弹幕'
        : '含「' + text + '」的弹幕 ' + countText(total) + ' 条' + (total > moments.length ? '，显示前 ' + moments.length + ' 条' : '') + '：点击跳到那一刻';
      const rows = moments.map((m) => {
        const row = node('button', 'chat-moment');
        row.type = 'button';
        row.dataset.t = String(m.t);
        row.append(node('span', 'chat-moment-time', clockText(Number(m.t))),
          node('span', 'chat-moment-name', m.nickname ? String(m.nickname) + '：' : ''),
          node('span', 'chat-moment-text', m.text));
        return row;
      });
      this.found.replaceChildren(node('div', 'chat-found-head', head), ...rows);
    },
  };
})();

window.chatReplay = chatReplay;
