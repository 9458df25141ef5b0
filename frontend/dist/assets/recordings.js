// The recordings tab (录制文件): the files under the save path a page at a time, played,
// deleted, starred 保留 (never deleted by the automatic cleanup) and their folders
// opened, a timeline of when each streamer was live, and the automatic cleanup: what it
// would delete next and what it deleted lately. Its
// controls name `recordingsTab` as their owner (data-owner="recordings"). Values from
// the program are inserted as text, never as markup.
'use strict';

const FILES_PAGE_SIZE = 50;
const TIMELINE_DAYS = 14;
const LOW_SPACE_BYTES = 1024 * 1024 * 1024;  // what a recording needs free to start
const SVG_NS = 'http://www.w3.org/2000/svg';
const TIMELINE_WIDTH = 1000;  // the strips' own unit: stretched to the page's width
const DAY_MS = 24 * 3600 * 1000;
// While a file is being written, the list is read again this often: its size grows, and
// a new slice begins while the last one gets its duration.
const WRITING_REFRESH_MS = 3000;
const CONFIRM_NAMES = 3;  // files a confirmation names before "等 N 个文件"

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Times as the program's clock shows them (assets/clock.js), the clock its file names
// and its day filter go by.
function localTimeText(date) {
  return programClock.dateTimeText(date);
}

function svgElement(tag, attributes) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

const recordingsTab = {
  items: [],
  total: 0,
  filter: { streamerId: '', day: '' },
  player: null,       // the mpegts.js player of the open TS or FLV recording
  stallTimer: null,   // the watch that nudges a Media Source playback stuck at a buffered edge
  loading: false,
  request: 0,         // the number of the newest list request; older answers are dropped
  timelineRequest: 0, // the same for the timeline
  retentionRequest: 0, // the same for the cleanup box
  due: new Set(),     // ids the cleanup would delete now
  writingTimer: null, // the next read of a list that shows a file being written

  // Called when the tab is shown: the first page and the timeline, read afresh.
  async open() {
    await programClock.load();
    byId('files-clock').textContent = programClock.note();
    await Promise.all([this.reload(), this.loadTimeline(), this.loadRetention()]);
  },

  // A filter may change while a page is on its way: every reload starts a new request,
  // and an answer to an older one is dropped, so the list always matches the filter.
  async reload() {
    this.items = [];
    // Rows already shown stay until the new answer replaces them.
    if (!byId('files-list').querySelector('.file-row')) {
      byId('files-list').replaceChildren(element('p', 'loading-state', '正在读取录制文件…'));
    }
    await this.loadPage(0);
  },

  async loadMore() {
    if (this.loading) return;
    await this.loadPage(this.items.length);
  },

  async loadPage(offset, count = FILES_PAGE_SIZE) {
    const request = ++this.request;
    this.loading = true;
    try {
      const page = await backend.call('GetRecordingFiles', offset, count, { ...this.filter });
      if (request !== this.request) return;
      const items = Array.isArray(page.items) ? page.items : [];
      this.items = offset === 0 ? items : this.items.concat(items);
      this.total = Number(page.total) || 0;
      this.renderFree(page.freeBytes);
      this.renderStreamerChoice(Array.isArray(page.streamers) ? page.streamers : []);
      this.renderList();
    } catch (reason) {
      if (request !== this.request) return;
      console.error('读取录制文件失败:', reason);
      byId('files-list').replaceChildren(element('p', 'files-empty', '读取录制文件失败: ' + reason));
    } finally {
      if (request === this.request) this.loading = false;
    }
  },

  // Narrows the list and the timeline alike.
  setStreamerFilter(value) {
    this.filter.streamerId = value;
    if (this.timeline) this.renderTimeline(this.timeline);
    return this.reload();
  },

  setDayFilter(value) {
    this.filter.day = value;
    return this.reload();
  },

  renderFree(freeBytes) {
    const free = byId('files-free');
    if (typeof freeBytes !== 'number') {
      free.textContent = '可用空间: 未知';
      free.classList.remove('low');
      return;
    }
    free.textContent = '可用空间: ' + app.formatFileSize(freeBytes);
    const low = freeBytes < LOW_SPACE_BYTES;
    free.classList.toggle('low', low);
    free.title = low ? '可用空间不足 1 GB，新的录制将无法开始' : '';
  },

  // The streamer filter and the totals per streamer, from the unfiltered counts.
  renderStreamerChoice(streamers) {
    this.streamerTotals = streamers;
    const choice = byId('files-streamer');
    const chosen = this.filter.streamerId;
    const options = [new Option('全部主播', '')];
    for (const s of streamers) {
      const value = s.streamerId ? String(s.streamerId) : '-';
      if (value === '-' && options.some((o) => o.value === '-')) continue;
      const label = s.streamerId ? String(s.name) : '其他文件夹';
      options.push(new Option(label + '（' + s.count + '）', value));
    }
    choice.replaceChildren(...options);
    choice.value = chosen;
    const totals = byId('files-totals');
    totals.replaceChildren(...streamers.map((s) => {
      const chip = element('span', 'files-total');
      chip.append(element('strong', '', String(s.name)), ' ' + s.count + ' 个' + DOT + app.formatFileSize(s.bytes));
      return chip;
    }));
  },

  // Newest first, grouped by streamer: a group begins where its streamer's newest
  // recording of the loaded ones stands.
  renderList() {
    const list = byId('files-list');
    byId('files-count').textContent = '共 ' + this.total + ' 个录制文件';
    byId('files-more').classList.toggle('hidden', this.items.length >= this.total);
    if (this.items.length === 0) {
      list.replaceChildren(element('p', 'files-empty', '没有录制文件'));
      return;
    }
    const groups = new Map();
    for (const item of this.items) {
      const key = item.streamerId ? 'id:' + item.streamerId : 'name:' + item.name;
      if (!groups.has(key)) groups.set(key, { name: String(item.name), streamerId: item.streamerId, items: [] });
      groups.get(key).items.push(item);
    }
    const nodes = [];
    for (const group of groups.values()) {
      const box = element('div', 'files-group');
      box.dataset.streamer = group.streamerId ? String(group.streamerId) : '';
      const head = element('div', 'files-group-head');
      head.append(element('span', 'files-group-name', group.name));
      if (backend.served) {
        // The folder is on the machine that runs Ombrix: its path, to copy.
        head.append(this.folderPath(this.fileFolder(group.items[0])));
      } else if (group.streamerId) {
        const folder = element('button', 'action-button', '📁 打开文件夹');
        folder.type = 'button';
        folder.dataset.action = 'openDirectory';
        folder.dataset.arg = String(group.streamerId);
        head.append(folder);
      }
      box.append(head, ...this.renderRecordings(group.items));
      nodes.push(box);
    }
    list.replaceChildren(...nodes);
    this.followWriting();
  },

  // A streamer's files, each recording once: a file of its own as a row, the slices of
  // one broadcast together under a head that can delete them all.
  renderRecordings(items) {
    const recordings = new Map();
    for (const item of items) {
      const key = item.slice === null || item.slice === undefined ? 'file:' + item.id : 'rec:' + item.recording;
      if (!recordings.has(key)) recordings.set(key, []);
      recordings.get(key).push(item);
    }
    return Array.from(recordings.values(), (slices) =>
      (slices[0].slice === null || slices[0].slice === undefined ? this.renderRow(slices[0]) : this.renderBroadcast(slices)));
  },

  // The slices of one broadcast, newest first, under its start, their number and size.
  renderBroadcast(slices) {
    const box = element('div', 'files-broadcast');
    box.dataset.recording = String(slices[0].recording);
    const first = slices.reduce((a, b) => (Date.parse(a.start) <= Date.parse(b.start) ? a : b));
    const writing = slices.some((s) => s.writing);
    const bytes = slices.reduce((sum, s) => sum + (Number(s.bytes) || 0), 0);
    const head = element('div', 'broadcast-head');
    const title = element('span', 'broadcast-title',
      '整场直播 ' + localTimeText(new Date(first.start)) + ' 开始' + DOT + slices.length + ' 个分段' + DOT + app.formatFileSize(bytes));
    if (writing) title.append(' ', element('span', 'file-writing', '⏺ 录制中'));
    const remove = this.button('🗑 删除整场', 'removeBroadcast', slices[0].recording,
      '删除这场直播的所有分段（正在录制和标记“保留”的除外）');
    remove.classList.add('danger');
    head.append(title, remove);
    box.append(head, ...slices.map((item) => this.renderRow(item, { measuring: writing })));
    return box;
  },

  // While a row shows a file being written, the list follows it (the rows loaded so far,
  // read again), for as long as the tab is shown.
  followWriting() {
    clearTimeout(this.writingTimer);
    this.writingTimer = null;
    if (!this.items.some((item) => item.writing)) return;
    this.writingTimer = setTimeout(() => {
      this.writingTimer = null;
      if (app.currentTab !== 'files' || this.loading) return;
      this.loadPage(0, Math.max(this.items.length, FILES_PAGE_SIZE));
    }, WRITING_REFRESH_MS);
  },

  // measuring: the row is a closed slice of a recording still going on, whose duration
  // is read in a moment.
  renderRow(item, { measuring = false } = {}) {
    const row = element('div', 'file-row');
    row.dataset.id = String(item.id);
    const start = new Date(item.start);
    const info = element('div', 'file-info');
    info.append(element('div', 'file-start', localTimeText(start)));
    const facts = element('div', 'file-facts');
    // The file being written has no duration yet: its size grows instead.
    const duration = typeof item.duration === 'number' ? app.formatDuration(Math.round(item.duration))
      : item.writing ? '' : measuring ? '时长读取中' : '时长未知';
    facts.append(element('span', 'file-format', String(item.format).toUpperCase()),
      ' ' + (duration ? duration + DOT : ''), element('span', 'file-size', app.formatFileSize(item.bytes)));
    if (item.writing) facts.append(' ', element('span', 'file-writing', '⏺ 录制中'));
    if (item.kept) facts.append(' ', element('span', 'file-kept', '★ 保留'));
    if (this.due.has(String(item.id))) facts.append(' ', element('span', 'file-due', '即将自动清理'));
    if (window.chatReplay) chatReplay.addCount(facts, item);
    const name = element('div', 'file-name', String(item.file));
    // Files of earlier save folders are listed too: where each one lies.
    if (item.folder) name.title = String(item.folder);
    info.append(facts, name);
    const actions = element('div', 'file-actions');
    const play = this.button('▶ 播放', 'play', item.id, '在页面中播放');
    const star = this.button(item.kept ? '★ 取消保留' : '☆ 保留', 'toggleKept', item.id,
      item.kept ? '取消保留后，自动清理可以删除这个文件' : '保留这个文件：自动清理永远不会删除它');
    star.classList.add('star-button');
    star.classList.toggle('kept', Boolean(item.kept));
    if (backend.served) actions.append(this.downloadLink(item));
    const remove = this.button('🗑 删除', 'remove', item.id, item.writing ? '正在录制的文件不能删除' : '删除这个录制文件');
    remove.classList.add('danger');
    remove.disabled = Boolean(item.writing);
    actions.append(play, star, remove);
    row.append(info, actions);
    return row;
  },

  // ⬇: the file saved under its own name (the server says so with Content-Disposition).
  downloadLink(item) {
    const link = element('a', 'action-button download', '⬇ 下载');
    const url = new URL(String(item.url), window.location.href);
    url.searchParams.set('download', '1');
    link.href = url.href;
    link.download = String(item.file).split('/').pop();
    link.title = '下载到这台设备';
    return link;
  },

  // The folder a file lies in on the machine that runs Ombrix: the save folder it was
  // written under joined with the file's own folders (its place is given with "/").
  fileFolder(item) {
    const root = String(item.folder || '');
    const parts = String(item.file || '').split('/').slice(0, -1);
    if (!root || parts.length === 0) return root;
    const separator = root.includes('\\') && !root.includes('/') ? '\\' : '/';
    return root.replace(/[\\/]+$/, '') + separator + parts.join(separator);
  },

  folderPath(path) {
    const box = element('span', 'folder-path');
    const text = element('code', '', path);
    text.title = '录制文件在运行 Ombrix 的电脑上的文件夹';
    const copy = element('button', 'action-button', '复制路径');
    copy.type = 'button';
    copy.dataset.owner = 'recordings';
    copy.dataset.action = 'copyPath';
    copy.dataset.arg = path;
    box.append(text, copy);
    return box;
  },

  // The clipboard of a page served over plain HTTP may be closed: the path is then
  // selected for the viewer to copy.
  async copyPath(path) {
    try {
      await navigator.clipboard.writeText(path);
      toast.success('已复制：' + path);
    } catch (e) {
      const shown = Array.from(document.querySelectorAll('.folder-path code')).find((c) => c.textContent === path);
      if (shown) window.getSelection().selectAllChildren(shown);
      toast.info('请按 Ctrl+C 复制已选中的路径');
    }
  },

  button(caption, action, id, tooltip) {
    const button = element('button', 'action-button', caption);
    button.type = 'button';
    button.title = tooltip;
    button.dataset.owner = 'recordings';
    button.dataset.action = action;
    button.dataset.arg = String(id);
    return button;
  },

  find(id) {
    return this.items.find((item) => String(item.id) === String(id));
  },

  async remove(id) {
    const item = this.find(id);
    if (!item) return;
    if (!confirm('删除录制文件「' + item.file + '」？\n\n文件将从磁盘上删除，无法恢复。')) return;
    try {
      await backend.call('DeleteRecordingFile', String(id));
    } catch (reason) {
      toast.error('删除录制文件失败：' + reason);
    }
    await this.open();
  },

  // Deletes a broadcast's slices: all of them, read afresh (the list may show only some),
  // but those being written or marked 保留, after a confirmation that names them.
  async removeBroadcast(recording) {
    const slices = [];
    try {
      // A page holds at most 500: a long broadcast of short slices takes several.
      for (;;) {
        const page = await backend.call('GetRecordingFiles', slices.length, 500, { recording: String(recording) });
        const items = Array.isArray(page.items) ? page.items : [];
        slices.push(...items);
        if (items.length === 0 || slices.length >= Number(page.total)) break;
      }
    } catch (reason) {
      toast.error('读取这场直播的录制文件失败：' + reason);
      return;
    }
    const going = slices.filter((s) => !s.writing && !s.kept);
    const kept = slices.filter((s) => s.kept && !s.writing);
    const staying = [];
    if (slices.some((s) => s.writing)) staying.push('正在录制的分段');
    if (kept.length) staying.push('标记“保留”的 ' + kept.length + ' 个文件');
    if (going.length === 0) {
      toast.info('这场直播没有可以删除的文件' + (staying.length ? '（' + staying.join('、') + '不会删除）' : ''));
      await this.reload();
      return;
    }
    if (!confirm('删除这场直播的 ' + going.length + ' 个录制文件？\n\n' + this.fileNames(going) + '\n\n' +
      (staying.length ? staying.join('和') + '不会删除。\n' : '') + '文件将从磁盘上删除，无法恢复。')) return;
    try {
      const report = await backend.call('DeleteRecordingFiles', going.map((s) => String(s.id)));
      const left = Array.isArray(report.notDeleted) ? report.notDeleted : [];
      const deleted = Array.isArray(report.deleted) ? report.deleted.length : 0;
      if (left.length === 0) {
        toast.success('已删除 ' + deleted + ' 个录制文件');
      } else {
        toast.error('已删除 ' + deleted + ' 个录制文件，' + left.length + ' 个未删除：' +
          left.map((n) => (n.file ? this.baseName(n.file) : String(n.id)) + '（' + String(n.reason) + '）').join('、'));
      }
    } catch (reason) {
      toast.error('删除录制文件失败：' + reason);
    }
    await this.open();
  },

  // The first few file names, one a line, then how many there are in all.
  fileNames(files) {
    const names = files.slice(0, CONFIRM_NAMES).map((f) => this.baseName(f.file));
    if (files.length > CONFIRM_NAMES) names.push('等 ' + files.length + ' 个文件');
    return names.join('\n');
  },

  baseName(file) {
    return String(file).split('/').pop();
  },

  async toggleKept(id) {
    const item = this.find(id);
    if (!item) return;
    try {
      await backend.call('SetRecordingKept', String(id), !item.kept);
    } catch (reason) {
      alert('设置保留失败: ' + reason);
    }
    await Promise.all([this.reload(), this.loadRetention()]);
  },

  // ---- Automatic cleanup ----

  async loadRetention() {
    const request = ++this.retentionRequest;
    try {
      const retention = await backend.call('GetRetention');
      if (request !== this.retentionRequest) return;
      this.due = new Set((retention.next || []).filter((n) => n.reason !== 'next').map((n) => String(n.id)));
      this.renderRetention(retention);
      if (this.due.size > 0) this.renderList();
    } catch (reason) {
      console.error('读取自动清理信息失败:', reason);
    }
  },

  // The rules in effect, the files that would go next (oldest first) and the recent
  // cleanups, newest first.
  renderRetention(retention) {
    const box = byId('files-retention');
    const nodes = [];
    const rules = [];
    for (const v of retention.volumes || []) {
      if (v.keepFreeBytes > 0) rules.push('保留可用空间 ' + app.formatFileSize(v.keepFreeBytes) + '（' + String(v.folder) + '）');
    }
    if (retention.keepDays > 0) rules.push('删除 ' + retention.keepDays + ' 天前的录制');
    const summary = element('div', 'retention-rules');
    summary.textContent = retention.on
      ? '自动清理：' + (rules.join(DOT) || '已开启') + DOT + '标记“保留”的文件和正在录制的文件不会被删除'
      : '自动清理未开启';
    nodes.push(summary);
    const next = retention.next || [];
    if (retention.on) {
      const head = element('div', 'retention-head', next.length ? '下次清理将最先删除：' : '没有可以自动清理的文件');
      nodes.push(head);
      const list = element('ul', 'retention-next');
      for (const n of next) {
        const why = n.reason === 'age' ? '已超过保留天数' : n.reason === 'space' ? '可用空间不足，将立即清理' : '空间不足时';
        const entry = element('li', 'retention-next-item');
        entry.dataset.id = String(n.id);
        entry.append(element('strong', '', String(n.name)), ' ' + localTimeText(new Date(n.start)) + DOT +
          app.formatFileSize(n.bytes) + DOT + why);
        list.append(entry);
      }
      if (next.length) nodes.push(list);
    }
    const cleanups = retention.cleanups || [];
    if (cleanups.length) {
      nodes.push(element('div', 'retention-head', '清理记录：'));
      const history = element('ul', 'retention-history');
      for (const c of cleanups) {
        const entry = element('li', 'retention-cleanup',
          localTimeText(new Date(c.time)) + ' 已自动清理 ' + c.count + ' 个录制文件，释放 ' + (c.bytes / 1073741824).toFixed(1) + ' GB');
        entry.title = (c.files || []).map(String).join('\n');
        history.append(entry);
      }
      nodes.push(history);
    }
    box.replaceChildren(...nodes);
  },

  // MP4 in the browser's own player; TS and FLV through mpegts.js over Media Source.
  play(id) {
    const item = this.find(id);
    if (!item) return;
    this.closePlayer();
    const video = byId('player-video');
    byId('player-title').textContent = String(item.name) + DOT + localTimeText(new Date(item.start));
    byId('player-modal').classList.remove('hidden');
    const url = new URL(String(item.url), window.location.href).href;
    const failed = () => this.cannotPlay(item);
    video.onerror = failed;
    if (item.format === 'mp4') {
      video.src = url;
    } else if (window.mpegts && mpegts.isSupported()) {
      this.player = mpegts.createPlayer({ type: item.format === 'flv' ? 'flv' : 'mpegts', isLive: false, url });
      this.player.on(mpegts.Events.ERROR, failed);
      this.player.attachMediaElement(video);
      this.player.load();
      this.watchForStall(video);
    } else {
      // No Media Source for it here (in the window: no H.264 decoder for GStreamer).
      byId('player-title').textContent = '此浏览器无法播放 ' + String(item.format).toUpperCase() + ' 文件';
      this.cannotPlay(item);
      return;
    }
    if (window.chatReplay) chatReplay.open(item, video);
    const started = video.play();
    if (started && typeof started.catch === 'function') started.catch((e) => console.warn('播放未开始:', e));
  },

  // WebKit's Media Source playback can stay at readyState 1 on the very start of a
  // buffered range (a TS whose sound begins a few milliseconds after its picture, as AAC's
  // priming makes it), with data ahead and the clock still: a step into the range starts
  // it, as other web players do for such stalls.
  watchForStall(video) {
    let last = -1;
    let still = 0;
    this.stallTimer = setInterval(() => {
      if (video.paused || video.readyState >= 3) {
        still = 0;
        last = video.currentTime;
        return;
      }
      still = video.currentTime === last ? still + 1 : 0;
      last = video.currentTime;
      if (still < 2) return;
      const at = video.currentTime;
      for (let i = 0; i < video.buffered.length; i++) {
        if (video.buffered.end(i) > at + 0.2 && video.buffered.start(i) <= at + 0.5) {
          video.currentTime = Math.max(at, video.buffered.start(i)) + 0.1;
          still = 0;
          return;
        }
      }
    }, 500);
  },

  // Said in the player rather than a black box: in a browser, what to do; in the window,
  // what to install only when its H.264/AAC decoders are missing (installing them again
  // would not help a damaged file).
  cannotPlay(item) {
    const line = byId('player-error');
    let why;
    if (backend.served) {
      why = '这个浏览器无法解码它（或文件已损坏），可以点「⬇ 下载」后用本机的播放器打开。';
    } else if (!this.decodersPresent()) {
      why = '缺少视频解码器（或文件已损坏）。在 Debian/Ubuntu 上请安装：sudo apt install gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad，然后重新打开 Ombrix。';
    } else {
      why = '文件已损坏或不完整，或用了本机解码器不支持的编码，可以用本机的播放器打开它试试。';
    }
    line.textContent = '无法播放这个 ' + String(item.format).toUpperCase() + ' 文件：' + why;
    line.classList.remove('hidden');
  },

  // Whether this page can decode H.264 video with AAC sound, the recordings' usual codecs,
  // in its own player or through Media Source (in the window: GStreamer's decoders).
  decodersPresent() {
    const type = 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"';
    if (byId('player-video').canPlayType(type) !== '') return true;
    return Boolean(window.MediaSource && MediaSource.isTypeSupported(type));
  },

  closePlayer() {
    if (window.chatReplay) chatReplay.close();
    const video = byId('player-video');
    video.onerror = null;
    byId('player-error').classList.add('hidden');
    clearInterval(this.stallTimer);
    this.stallTimer = null;
    if (this.player) {
      this.player.destroy();
      this.player = null;
    }
    video.pause();
    video.removeAttribute('src');
    video.load();
    byId('player-modal').classList.add('hidden');
  },

  // ---- Timeline ----

  async loadTimeline() {
    const request = ++this.timelineRequest;
    try {
      const timeline = await backend.call('GetBroadcastTimeline', TIMELINE_DAYS);
      if (request === this.timelineRequest) {
        this.timeline = timeline;
        this.renderTimeline(timeline);
      }
    } catch (reason) {
      console.error('读取直播记录失败:', reason);
    }
  },

  // One row per streamer with a broadcast or a recording in the window (the streamer
  // filter's alone when one is chosen): a light bar for every broadcast seen, from
  // go-live to its end (or now), and a dark one for each recorded stretch. Times map
  // linearly onto the strip's width.
  renderTimeline(timeline) {
    const box = byId('files-timeline');
    const from = Date.parse(timeline.from);
    const to = Date.parse(timeline.to);
    const span = Math.max(to - from, 1);
    const x = (time) => Math.min(Math.max((time - from) / span, 0), 1) * TIMELINE_WIDTH;
    const names = new Map();
    for (const s of timeline.streamers || []) names.set(String(s.streamerId), String(s.name));
    const rows = new Map();
    const row = (id) => {
      if (!rows.has(id)) rows.set(id, { broadcasts: [], recorded: [] });
      return rows.get(id);
    };
    const chosen = this.filter.streamerId;
    const wanted = (id) => !chosen || id === chosen;
    for (const b of timeline.broadcasts || []) if (wanted(String(b.streamerId))) row(String(b.streamerId)).broadcasts.push(b);
    for (const r of timeline.recorded || []) if (wanted(String(r.streamerId))) row(String(r.streamerId)).recorded.push(r);

    // The program's midnights, labelled by their date (every other label only on a narrow
    // screen).
    const midnights = [];
    for (let day = programClock.nextMidnight(from); day <= to; day = programClock.nextMidnight(day)) midnights.push(day);
    const axis = element('div', 'tl-axis');
    midnights.forEach((midnight, i) => {
      const date = programClock.parts(midnight);
      const label = element('span', 'tl-day' + (i % 2 ? ' minor' : ''), pad2(date.month) + '-' + pad2(date.day));
      label.style.left = (x(midnight) / TIMELINE_WIDTH * 100).toFixed(3) + '%';
      axis.append(label);
    });
    const nodes = [axis];
    for (const [id, data] of rows) {
      const line = element('div', 'tl-row');
      line.dataset.streamer = id;
      line.append(element('div', 'tl-name', names.get(id) || '已删除的主播'));
      const strip = svgElement('svg', { class: 'tl-strip', viewBox: '0 0 ' + TIMELINE_WIDTH + ' 20', preserveAspectRatio: 'none' });
      for (const midnight of midnights) {
        strip.append(svgElement('line', { class: 'tl-grid', x1: x(midnight), x2: x(midnight), y1: 0, y2: 20 }));
      }
      for (const b of data.broadcasts) {
        const start = Date.parse(b.start);
        const end = b.end ? Date.parse(b.end) : to;
        strip.append(this.bar('tl-broadcast', x(start), x(end), 2, 16, b.start, b.end || '',
          '直播 ' + localTimeText(new Date(start)) + ' — ' + (b.end ? localTimeText(new Date(end)) : '进行中') +
          (b.recorded ? '' : '（未录制）')));
      }
      for (const r of data.recorded) {
        const start = Date.parse(r.start);
        const end = Date.parse(r.end);
        strip.append(this.bar('tl-recorded', x(start), x(end), 6, 8, r.start, r.end,
          '已录制 ' + localTimeText(new Date(start)) + ' — ' + localTimeText(new Date(end))));
      }
      line.append(strip);
      nodes.push(line);
    }
    if (rows.size === 0) {
      nodes.push(element('p', 'files-empty', '最近 ' + TIMELINE_DAYS + ' 天' + (chosen ? '这个主播' : '') + '没有直播记录'));
    }
    box.replaceChildren(...nodes);
  },

  bar(className, x1, x2, y, height, start, end, tooltip) {
    // At least a hair wide, so that a short broadcast is still seen, and inside the strip:
    // one that began a moment ago ends at its right edge rather than beyond it.
    const width = Math.max(x2 - x1, 1.5);
    const left = Math.min(x1, TIMELINE_WIDTH - width);
    const rect = svgElement('rect', { class: className, x: left.toFixed(2), y, width: width.toFixed(2), height });
    rect.dataset.start = start;
    rect.dataset.end = end;
    const title = svgElement('title', {});
    title.textContent = tooltip;
    rect.append(title);
    return rect;
  },
};

window.recordingsTab = recordingsTab;

document.addEventListener('DOMContentLoaded', () => {
  byId('files-streamer').addEventListener('change', (event) => recordingsTab.setStreamerFilter(event.target.value));
  byId('files-day').addEventListener('change', (event) => recordingsTab.setDayFilter(event.target.value));
  byId('player-modal').addEventListener('click', (event) => {
    if (event.target === byId('player-modal')) recordingsTab.closePlayer();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !byId('player-modal').classList.contains('hidden')) recordingsTab.closePlayer();
  });
  // A recording began or ended: the list and the timeline follow while they are shown.
  const refresh = () => {
    if (app.currentTab === 'files') recordingsTab.open();
  };
  backend.on('recording:started', refresh);
  backend.on('recording:finished', refresh);
});
