// The page's controller `app`. Every call to the application goes through `backend`
// (assets/backend.js). Values from the application are always inserted as text, never
// as markup.
'use strict';

// Google's Chrome download page.
const CHROME_DOWNLOAD_PAGE = 'https://www.google.com/chrome/index.html';
const POLL_INTERVAL_MS = 2000;
// The version whose update notice was closed; it is not shown again for that version.
const UPDATE_DISMISSED_KEY = 'ombrix-update-dismissed';
const DOT = ' · ';
// The ranges the program accepts (it checks them again; its answer counts).
const INTERVAL_RANGE = [5, 60];
const DURATION_RANGE = [0, 30 * 24 * 3600];
// What detection does when the program starts; the first is the default.
const START_DETECTION_CHOICES = ['resume', 'always', 'never'];

// A new element with a class and a text.
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function byId(id) {
  return document.getElementById(id);
}

function hasEntry(map, key) {
  return map !== null && typeof map === 'object' && Object.prototype.hasOwnProperty.call(map, key);
}

const app = {
  currentTab: 'list',
  streamers: [],
  recordings: {},
  recordingUpdateTimer: null,
  // Whether the program's detection runs, as last read or set; `statusKnown` once read.
  detecting: false,
  statusKnown: false,
  // Whether the detection running is the one the program resumed when it started (it
  // was running when the program last ended); this page's Start and Stop end that.
  resumed: false,
  // Bumped by this page's Start and Stop: an answer asked for before one is stale.
  statusEpoch: 0,
  // The save path as the settings page last read or saved it; null before it opened.
  storedSavePath: null,
  // The list as read: 'loading' until the first answer, 'failed' (with `listError`) when
  // it could not be read and nothing was shown yet, 'ready' once shown.
  listState: 'loading',
  // The user's word on the current broadcasts (立即录制, 停止本次录制), as the program has it.
  recordNowIds: new Set(),
  // Streamers whose checks keep failing: id to {failures, reason, since, lastSuccess}.
  failingChecks: {},
  skippedIds: new Set(),
  listError: '',
  // False while the program cannot be reached: what is shown is the last known state.
  reachable: true,

  // A served page offers nothing that acts on the desktop of the machine that runs Ombrix.
  adaptToServed() {
    if (!backend.served) return;
    byId('btn-select-directory').classList.add('hidden');
    byId('save-path-help').textContent = '录制文件在运行 Ombrix 的电脑上的保存位置：请直接输入该电脑上的文件夹路径';
  },

  async init() {
    this.adaptToServed();
    console.log('App初始化...');
    this.renderStreamerList();
    programClock.load();
    await this.loadStreamers();
    await this.loadDetectorStatus();
    this.renderStreamerList();
    this.startRecordingUpdate();
    this.showVersion();
    await this.checkForUpdates();
  },

  async showVersion() {
    try {
      const info = await backend.call('GetAppVersion');
      if (info && info.version) document.title = 'Ombrix直播录屏 v' + info.version;
    } catch (reason) {
      console.error('获取版本失败:', reason);
    }
  },

  // ---- Connection (served pages only) ----

  onConnection(up) {
    byId('connection-banner').classList.toggle('hidden', up);
    this.reachable = up;
    if (!up) {
      // Nothing can be started or stopped now, and what shows is no longer current.
      byId('btn-detect').disabled = true;
      byId('btn-stop').disabled = true;
      byId('status-indicator').className = 'status-dot inactive';
      byId('status-text').textContent = '连接已断开' + (this.lastStatusText ? DOT + '上次：' + this.lastStatusText : '');
      this.statusKnown = false;
      this.renderStreamerList();
      return;
    }
    // Events were missed while the program was away: read everything again.
    this.refreshAll();
  },

  async refreshAll() {
    await this.loadStreamers();
    await this.loadDetectorStatus();
    await this.updateRecordings();
    this.renderStreamerList();
  },

  // ---- Frame ----

  switchTab(tab) {
    this.currentTab = tab;
    const tabs = document.querySelectorAll('.tab');
    tabs.forEach((t) => t.classList.remove('active'));
    document.querySelectorAll('.page').forEach((p) => p.classList.remove('active'));
    const index = { list: 0, add: 1, settings: 2, files: 3, log: 4 }[tab] ?? 0;
    tabs[index].classList.add('active');
    const page = byId('page-' + tab);
    if (page) page.classList.add('active');
    if (tab === 'settings') this.loadSettings();
    if (tab === 'files') window.recordingsTab.open();
    if (tab === 'log') window.logTab.open();
  },

  showSettings() {
    this.switchTab('settings');
  },

  // ---- Streamer list ----

  // True when the list was read; on failure the list shown so far stays.
  async loadStreamers() {
    try {
      const list = await backend.call('GetStreamers');
      this.streamers = Array.isArray(list) ? list : [];
      this.listState = 'ready';
      return true;
    } catch (reason) {
      console.error('加载主播列表失败:', reason);
      // A list shown before stays (greyed while the program is away); none yet: say so.
      if (this.listState !== 'ready') {
        this.listState = 'failed';
        this.listError = String(reason);
      }
      return false;
    }
  },

  // The 重试 button of a list that could not be read.
  async retryLoadStreamers() {
    this.listState = 'loading';
    this.renderStreamerList();
    if (await this.loadStreamers()) await this.loadDetectorStatus();
    this.renderStreamerList();
  },

  renderStreamerList() {
    const container = byId('streamer-list-container');
    container.classList.toggle('stale', !this.reachable);
    if (this.listState === 'loading') {
      container.replaceChildren(element('div', 'loading-state', '正在加载主播列表…'));
      return;
    }
    if (this.listState === 'failed') {
      const failed = element('div', 'empty-state load-failed');
      failed.append(element('p', 'empty-text', '读取主播列表失败：' + this.listError));
      const retry = element('button', 'primary-button', '重试');
      retry.type = 'button';
      retry.dataset.action = 'retryLoadStreamers';
      failed.append(retry);
      container.replaceChildren(failed);
      return;
    }
    if (this.streamers.length === 0) {
      const empty = element('div', 'empty-state');
      empty.append(element('div', 'empty-icon', '📝'), element('p', 'empty-text', '暂无主播信息，点击添加'));
      const add = element('button', 'primary-button', '添加主播');
      add.type = 'button';
      add.dataset.action = 'switchTab';
      add.dataset.arg = 'add';
      empty.append(add);
      container.replaceChildren(empty);
      return;
    }
    const shown = listTools.arrange(this.streamers, this.recordings);
    if (shown.length === 0) {
      container.replaceChildren(listTools.noMatch());
      return;
    }
    container.replaceChildren(...shown.map((s) => {
      const card = this.renderCard(s);
      listTools.decorate(card, s);
      return card;
    }));
  },

  renderCard(streamer) {
    const name = streamer.name ? String(streamer.name) : '';
    const card = element('div', 'streamer-card');
    card.dataset.id = String(streamer.id);

    const avatar = element('div', 'avatar', name ? Array.from(name)[0] : '主');

    const info = element('div', 'streamer-info');
    info.append(element('div', 'streamer-name', name || String(streamer.url || '')));

    info.append(this.renderStatus(streamer));
    const failing = this.checkFailure(streamer);
    if (failing) info.append(failing);

    const mode = streamer.recordMode === 'video' ? '视频' : streamer.recordMode === 'audio' ? '音频' : 'VR';
    info.append(element('div', 'streamer-mode', '录制模式: ' + mode));
    const own = streamerSettings.note(streamer);
    if (own) info.append(own);

    const recording = hasEntry(this.recordings, streamer.id) ? this.recordings[streamer.id] : null;
    if (recording && recording.status === 'recording') {
      const badge = element('div', 'recording-badge',
        '⏺ 录制中' + (this.reachable ? '' : '（最后已知）') + DOT + this.formatDuration(recording.duration) + DOT +
        this.formatFileSize(recording.fileSize) +
        (Number.isFinite(recording.viewers) ? DOT + recording.viewers + ' 人在看' : ''));
      if (!this.reachable) badge.title = '与 Ombrix 的连接已断开：这是断开前的状态';
      info.append(badge);
    } else if (recording && recording.status === 'failed' && this.detecting && streamer.status === 'live') {
      // Shown while the broadcast lasts and the program tries again; gone once it records
      // or the streamer is offline.
      info.append(element('div', 'recording-failed',
        '录制失败：' + String(recording.reason ?? '') + this.retryText(recording.retryTime)));
    }

    const actions = element('div', 'streamer-actions');
    const auto = streamer.recordStrategy === 'auto';
    const strategy = this.actionButton(auto ? '自动录制' : '手动录制', auto
      ? '自动录制：检测中开播即自动录制。点击改为手动录制（不再检测，正在进行的录制会结束）'
      : '手动录制：不检测、不自动录制，需要时点「立即录制」。点击改为自动录制',
    'toggleRecordStrategy', streamer.id, 'strategy ' + (auto ? 'auto' : 'manual'));
    strategy.setAttribute('aria-pressed', String(auto));
    actions.append(strategy);
    const control = this.recordControl(streamer, recording && recording.status === 'recording');
    if (control) actions.append(control);
    // Served, a folder would open on the machine that runs Ombrix, out of the viewer's sight.
    if (!backend.served) actions.append(this.actionButton('📁', '打开录制目录', 'openDirectory', streamer.id, ''));
    actions.append(
      streamerSettings.button(streamer),
      this.actionButton('🌐', '访问主页', 'openStreamerPage', streamer.id, ''),
      this.actionButton('删除', '删除主播', 'removeStreamer', streamer.id, 'danger'));

    card.append(avatar, info, actions);
    return card;
  },

  // While detection runs: the live state and the strategy. While it is stopped nothing is
  // watched, so the state shown is the last one seen, said as such, and no promise of
  // automatic recording is made.
  renderStatus(streamer) {
    const status = element('div', 'streamer-status');
    if (!this.reachable) {
      const seen = streamer.status === 'live' ? '直播中' : streamer.status === 'undetected' ? '尚未检测' : '离线';
      status.append('最后已知：' + seen + DOT + '连接已断开');
      return status;
    }
    const platform = streamer.platform === 'douyin' ? '抖音' : String(streamer.platform ?? '');
    const auto = streamer.recordStrategy === 'auto';
    const seen = streamer.status === 'undetected' ? '' : streamer.status === 'live' ? '直播中' : '离线';
    const id = String(streamer.id);
    if (!auto && !(this.detecting && this.recordNowIds.has(id))) {
      // Not watched even while detection runs.
      status.append(platform + DOT + (seen ? '上次检测：' + seen : '尚未检测') + DOT + '手动录制');
      return status;
    }
    if (!this.detecting) {
      status.append(platform + DOT + (seen ? '上次检测：' + seen : '尚未检测') + DOT + '未在检测');
      return status;
    }
    const failing = hasEntry(this.failingChecks, id) && this.failingChecks[id].failures > 0;
    const live = seen === '' ? (failing ? '检测失败' : '尚未检测') : seen === '直播中' ? '🔴 直播中' : '离线';
    status.append(platform + DOT + live + DOT + (auto ? '自动录制' : '手动录制'));
    if (!auto) {
      status.append(element('span', 'override-note', '（立即录制：本次直播）'));
      return status;
    }
    if (this.skippedIds.has(id)) {
      status.append(element('span', 'override-note', '（本次直播已停止录制，下次开播自动录制）'));
      return status;
    }
    if (!failing && (streamer.status === 'offline' || streamer.status === 'undetected')) status.append(element('span', 'waiting-note', '（等待开播自动录制）'));
    return status;
  },

  // 获取信息失败 ×N · why · 上次成功 …, while detection runs and the last check failed.
  checkFailure(streamer) {
    if (!this.detecting || !this.reachable || !hasEntry(this.failingChecks, streamer.id)) return null;
    const check = this.failingChecks[streamer.id];
    if (!check || !(check.failures > 0)) return null;
    const when = (ms) => (programClock.dateText(ms) === programClock.dateText(Date.now())
      ? programClock.timeText(ms) : programClock.dateTimeText(ms));
    const last = typeof check.lastSuccess === 'number' ? '上次成功 ' + when(check.lastSuccess)
      : '自 ' + when(check.since) + ' 起未成功过';
    const line = element('div', 'check-failed', '获取信息失败 ×' + check.failures + DOT + String(check.reason ?? '') + DOT + last);
    line.title = '详情见「日志」页';
    return line;
  },

  // 停止本次录制 while it records; 立即录制 for a manual streamer (and 继续录制 for an
  // automatic one whose broadcast was stopped), usable while detection runs.
  recordControl(streamer, recording) {
    const id = String(streamer.id);
    if (recording) return this.actionButton('⏹ 停止本次录制', '结束这次录制（文件保留），不改变录制方式', 'stopRecording', id, 'record-stop');
    const skipped = this.skippedIds.has(id);
    if (streamer.recordStrategy === 'auto' && !skipped) return null;
    if (this.recordNowIds.has(id)) return null;  // asked for: the next check records it
    const button = this.actionButton(skipped ? '⏺ 继续录制' : '⏺ 立即录制',
      this.detecting ? '直播中就开始录制（仅本次直播，下播后恢复原来的录制方式）' : '请先点击「开始录制」开始检测', 'recordNow', id, 'record-now');
    button.disabled = !this.detecting;
    return button;
  },

  async recordNow(id) {
    try {
      await backend.call('RecordNow', id);
      this.recordNowIds.add(String(id));
      this.skippedIds.delete(String(id));
      this.renderStreamerList();
      toast.info('已请求立即录制：下一次检测时若正在直播即开始录制');
    } catch (reason) {
      console.error('立即录制失败:', reason);
      toast.error('立即录制失败：' + reason);
    }
  },

  async stopRecording(id) {
    const streamer = this.streamers.find((s) => s.id === id);
    if (!streamer) return;
    const name = String(streamer.name || streamer.url || id);
    const auto = streamer.recordStrategy === 'auto';
    if (!confirm('停止「' + name + '」的本次录制？\n已录制的文件会保留。' +
      (auto ? '这次直播不再录制，下次开播仍会自动录制。' : ''))) return;
    try {
      await backend.call('StopRecording', id);
      if (auto) this.skippedIds.add(String(id));
      this.recordNowIds.delete(String(id));
      await this.updateRecordings();
    } catch (reason) {
      console.error('停止录制失败:', reason);
      toast.error('停止录制失败：' + reason);
    }
  },

  actionButton(caption, tooltip, action, id, extraClass) {
    const button = element('button', 'action-button' + (extraClass ? ' ' + extraClass : ''), caption);
    button.type = 'button';
    button.title = tooltip;
    button.dataset.action = action;
    button.dataset.arg = String(id);
    return button;
  },

  startRecordingUpdate() {
    this.updateRecordings();
    if (this.recordingUpdateTimer) clearInterval(this.recordingUpdateTimer);
    this.recordingUpdateTimer = setInterval(() => this.updateRecordings(), POLL_INTERVAL_MS);
  },

  // The recordings and whether detection runs (another tab or device may have started or
  // stopped it).
  async updateRecordings() {
    await this.loadDetectorStatus();
    try {
      const answer = await backend.call('GetAllRecordings');
      this.recordings = answer !== null && typeof answer === 'object' ? answer : {};
      if (this.currentTab === 'list') this.renderStreamerList();
    } catch (reason) {
      console.error('获取录制信息失败:', reason);
    }
  },

  // When the next attempt comes, as a clock time (today's, or with the date).
  // By the program's clock, named when it is not the viewer's.
  retryText(retryTime) {
    const at = Date.parse(String(retryTime ?? ''));
    if (Number.isNaN(at)) return '';
    const sameDay = programClock.dateText(at) === programClock.dateText(Date.now());
    const zone = programClock.differsFromBrowser() ? '（' + programClock.zoneText() + '）' : '';
    return DOT + '下次尝试：' + (sameDay ? programClock.timeText(at) : programClock.dateTimeText(at)) + zone;
  },

  formatDuration(seconds) {
    if (!seconds) return '00:00:00';
    const hours = Math.floor(seconds / 3600);
    const minutes = Math.floor((seconds % 3600) / 60);
    const secs = Math.floor(seconds % 60);
    return [hours, minutes, secs].map((n) => String(n).padStart(2, '0')).join(':');
  },

  formatFileSize(bytes) {
    if (!bytes) return '0 MB';
    const mb = bytes / (1024 * 1024);
    if (mb >= 1024) return (mb / 1024).toFixed(2) + ' GB';
    return mb.toFixed(2) + ' MB';
  },

  // ---- Card actions ----

  async openDirectory(id) {
    try {
      await backend.call('OpenDirectory', id);
    } catch (reason) {
      console.error('打开目录失败:', reason);
      toast.error('打开目录失败：' + reason);
    }
  },

  // Served to a browser, the page opens in that browser; in the window, in the desktop's.
  async openStreamerPage(id) {
    const streamer = this.streamers.find((s) => s.id === id);
    if (backend.served && streamer && /^https?:\/\//i.test(String(streamer.url))) {
      window.open(String(streamer.url), '_blank', 'noopener');
      return;
    }
    try {
      await backend.call('OpenStreamerPage', id);
    } catch (reason) {
      console.error('打开主页失败:', reason);
      toast.error('打开主页失败：' + reason);
    }
  },

  async toggleRecordStrategy(id) {
    const streamer = this.streamers.find((s) => s.id === id);
    if (!streamer) return;
    const next = streamer.recordStrategy === 'auto' ? 'manual' : 'auto';
    const recording = hasEntry(this.recordings, id) && this.recordings[id].status === 'recording';
    if (next === 'manual' && recording && !confirm('「' + String(streamer.name || streamer.url || id) + '」正在录制。\n' +
      '改为手动录制会结束这次录制（已录制的文件保留），之后不再检测这个主播。\n只想停止这一次，请用「停止本次录制」。')) return;
    try {
      await backend.call('SetRecordStrategy', id, next);
      streamer.recordStrategy = next;
      this.renderStreamerList();
    } catch (reason) {
      console.error('切换录制方式失败:', reason);
      toast.error('切换录制方式失败：' + reason);
      // Perhaps changed or removed elsewhere: show the list as the program has it.
      if (await this.loadStreamers()) this.renderStreamerList();
    }
  },

  async removeStreamer(id) {
    const streamer = this.streamers.find((s) => s.id === id);
    const name = streamer ? String(streamer.name || streamer.url || id) : String(id);
    const recording = hasEntry(this.recordings, id) && this.recordings[id].status === 'recording';
    const question = '确认删除主播「' + name + '」？\n' +
      (recording ? '正在进行的录制将立即结束，' : '') + '已录制的文件会保留在保存目录中，不会被删除。';
    if (!confirm(question)) return;
    try {
      await backend.call('RemoveStreamer', id);
      await this.loadStreamers();
      this.renderStreamerList();
    } catch (reason) {
      console.error('删除主播失败:', reason);
      // The list was not changed (it could not be saved): say why.
      toast.error('删除主播失败：' + reason);
    }
  },

  // ---- Detection ----

  countsText(status) {
    let text = '监测' + status.monitoring + '个直播间' + DOT + '录制' + status.recording + '个';
    // The request budget's word: a pause after Douyin refused reads, or the real pace.
    if (status.notice) text += DOT + status.notice;
    if (this.resumed) text += DOT + '启动时已恢复上次的检测';
    return text;
  },

  async loadDetectorStatus() {
    const epoch = this.statusEpoch;
    try {
      const status = await backend.call('GetDetectorStatus');
      if (epoch !== this.statusEpoch || !status) return;
      this.recordNowIds = new Set(Array.isArray(status.recordNow) ? status.recordNow.map(String) : []);
      this.skippedIds = new Set(Array.isArray(status.skipped) ? status.skipped.map(String) : []);
      this.failingChecks = status.checks && typeof status.checks === 'object' ? status.checks : {};
      const running = status.running === true;
      const resumed = running && status.resumed === true;
      if (!this.statusKnown || running !== this.detecting || resumed !== this.resumed) {
        this.resumed = resumed;
        const stoppedText = this.statusKnown ? '已停止' : '未启动';
        this.setDetectionRunning(running, running ? this.countsText(status) : stoppedText);
      }
      this.statusKnown = true;
    } catch (reason) {
      console.error('获取检测状态失败:', reason);
      // Start stays unavailable until the program says whether detection runs; the poll asks again.
      if (!this.statusKnown && this.reachable) byId('status-text').textContent = '无法读取检测状态，正在重试…';
    }
  },

  setDetectionRunning(running, text) {
    const changed = running !== this.detecting;
    this.detecting = running;
    if (changed && this.currentTab === 'list') this.renderStreamerList();
    byId('btn-detect').disabled = running;
    byId('btn-stop').disabled = !running;
    const dot = byId('status-indicator');
    dot.classList.toggle('active', running);
    dot.classList.toggle('inactive', !running);
    byId('status-text').textContent = text;
    this.lastStatusText = text;
  },

  async startDetection() {
    try {
      const chrome = await backend.call('CheckChromeInstalled');
      if (!(chrome && chrome.installed)) {
        this.showChromeModal();
        return;
      }
      this.statusEpoch++;
      await backend.call('StartDetection');
      this.statusEpoch++;
      this.resumed = false;
      this.setDetectionRunning(true, '检测中...');
    } catch (reason) {
      console.error('启动检测失败:', reason);
      toast.error('启动检测失败：' + reason);
    }
  },

  async stopDetection() {
    try {
      this.statusEpoch++;
      await backend.call('StopDetection');
      this.statusEpoch++;
      this.resumed = false;
      this.setDetectionRunning(false, '已停止');
    } catch (reason) {
      console.error('停止检测失败:', reason);
      toast.error('停止检测失败：' + reason);
    }
  },

  showChromeModal() {
    // Served, the browser is missing on the machine that runs Ombrix, not on the viewer's.
    if (backend.served) {
      byId('chrome-modal-steps').replaceChildren(
        element('li', '', '在运行 Ombrix 的电脑上安装 Chromium 或 Chrome（Debian/Ubuntu：sudo apt install chromium）'),
        element('li', '', '安装完成后，点击"我已安装"按钮继续'));
      byId('chrome-download-button').classList.add('hidden');
    }
    byId('chrome-modal').classList.remove('hidden');
  },

  hideChromeModal() {
    byId('chrome-modal').classList.add('hidden');
    byId('chrome-modal-message').classList.add('hidden');
  },

  // Said inside the dialog, which stays open.
  chromeModalMessage(text) {
    const line = byId('chrome-modal-message');
    line.textContent = text;
    line.classList.remove('hidden');
  },

  async recheckChromeAndStart() {
    console.log('重新检查Chrome浏览器...');
    try {
      const chrome = await backend.call('CheckChromeInstalled');
      if (!(chrome && chrome.installed)) {
        this.chromeModalMessage('⚠️ 仍未检测到Chrome浏览器。请确认Chrome已完成安装；如果刚刚安装完成，可能需要稍等片刻后再试。');
        return;
      }
      console.log('✅ 检测到Chrome浏览器，准备启动录制...');
      this.hideChromeModal();
      this.statusEpoch++;
      await backend.call('StartDetection');
      this.statusEpoch++;
      this.resumed = false;
      this.setDetectionRunning(true, '检测中...');
      console.log('✅ 录制检测已启动');
    } catch (reason) {
      console.error('重新检查Chrome并启动失败:', reason);
      this.chromeModalMessage('启动失败：' + reason);
    }
  },

  openChromeDownload() {
    window.open(CHROME_DOWNLOAD_PAGE, '_blank', 'noopener');
  },

  // ---- Events ----

  onStreamerStatus(payload) {
    if (!payload) return;
    const streamer = this.streamers.find((s) => s.id === payload.id);
    if (!streamer) return;
    streamer.status = payload.status;
    this.renderStreamerList();
  },

  // The list changed (added, removed or changed on any page): it is taken whole.
  onStreamersChanged(payload) {
    if (!payload || !Array.isArray(payload.streamers)) return;
    this.streamers = payload.streamers;
    this.renderStreamerList();
    streamerSettings.onListChanged();
  },

  onStreamerInfo(payload) {
    if (!payload) return;
    const streamer = this.streamers.find((s) => s.id === payload.id);
    if (!streamer) return;
    if (payload.name) streamer.name = payload.name;
    if (payload.avatar) streamer.avatar = payload.avatar;
    this.renderStreamerList();
  },

  // Only while this page knows detection runs: a report still on its way after a Stop
  // must not bring the counts back. The poll notices a start made elsewhere.
  onDetectorStatus(payload) {
    if (!payload || !this.detecting) return;
    byId('status-text').textContent = this.lastStatusText = this.countsText(payload);
  },

  // ---- Add page ----

  // The add button (assets/add-page.js).
  addStreamers() {
    return window.addPage.run();
  },

  // ---- Settings page ----

  // Until the stored settings are read the form is not offered for saving: it would
  // store the markup's defaults over them.
  async loadSettings() {
    const page = byId('page-settings');
    page.dataset.state = 'loading';
    byId('settings-save-status').className = 'form-message hidden';
    document.querySelectorAll('#page-settings .invalid').forEach((n) => n.classList.remove('invalid'));
    document.querySelectorAll('#page-settings .field-error').forEach((n) => n.remove());
    byId('settings-load-note').textContent = '正在读取设置…';
    byId('settings-load-note').classList.remove('hidden');
    byId('settings-retry').classList.add('hidden');
    byId('btn-save-settings').disabled = true;
    try {
      const s = (await backend.call('GetSettings')) || {};
      this.fillSettings(s);
      this.storedSavePath = s.savePath || '';
    } catch (reason) {
      console.error('加载设置失败:', reason);
      page.dataset.state = 'failed';
      byId('settings-load-note').textContent = '读取设置失败：' + reason;
      byId('settings-retry').classList.remove('hidden');
    }
  },

  // The form shows `s`; edits not saved are replaced.
  fillSettings(s) {
    byId('setting-savePath').value = s.savePath || '';
    byId('setting-detectionInterval').value = s.detectionInterval || 15;
    byId('setting-recordQuality').value = s.recordQuality || '超清';
    byId('setting-recordFormat').value = s.recordFormat || 'ts';
    // A stored 0 (no slicing) shows as 0; only an absent value takes 3600.
    byId('setting-sliceDuration').value = s.sliceDuration ?? 3600;
    byId('setting-limitDuration').value = s.limitDuration ?? 0;
    byId('setting-startDetection').value = START_DETECTION_CHOICES.includes(s.startDetection) ? s.startDetection : 'resume';
    this.settingsEdited = false;
    byId('settings-changed-note').classList.add('hidden');
    byId('page-settings').dataset.state = 'loaded';
    byId('settings-load-note').classList.add('hidden');
    byId('settings-retry').classList.add('hidden');
    byId('btn-save-settings').disabled = false;
  },

  // Saved from another page (or this one): an untouched form shows the new values at once;
  // one with edits keeps them and says that saving would replace the other page's.
  onSettingsChanged(payload) {
    if (!payload) return;
    if (!this.settingsEdited) {
      this.fillSettings(payload);
      return;
    }
    this.pendingSettings = payload;
    byId('settings-changed-note').classList.remove('hidden');
  },

  // The 载入 button of that note: the other page's values replace the edits.
  takeChangedSettings() {
    if (this.pendingSettings) this.fillSettings(this.pendingSettings);
  },

  // A whole number of seconds within [low, high] from a number field, or null. The text
  // is read whole: "12.7" and "1e3x" are not numbers of seconds, "1e3" is 1000.
  secondsField(id, [low, high]) {
    const text = byId(id).value.trim();
    const value = text === '' ? NaN : Number(text);
    return Number.isInteger(value) && value >= low && value <= high ? value : null;
  },

  // The first field whose value the program would refuse: its id and what to do.
  settingsProblem(settings) {
    const range = ([low, high]) => low + ' 到 ' + high;
    if (settings.detectionInterval === null) {
      return ['setting-detectionInterval', '检测频率必须是 ' + range(INTERVAL_RANGE) + ' 之间的整数（秒）'];
    }
    if (settings.sliceDuration === null) {
      return ['setting-sliceDuration', '切片时长必须是 ' + range(DURATION_RANGE) + ' 之间的整数（秒）'];
    }
    if (settings.limitDuration === null) {
      return ['setting-limitDuration', '限制时长必须是 ' + range(DURATION_RANGE) + ' 之间的整数（秒）'];
    }
    if (!settings.recordQuality) return ['setting-recordQuality', '请选择录制质量'];
    if (!settings.recordFormat) return ['setting-recordFormat', '请选择录制格式'];
    return null;
  },

  async saveSettings() {
    const settings = {
      savePath: byId('setting-savePath').value.trim(),
      detectionInterval: this.secondsField('setting-detectionInterval', INTERVAL_RANGE),
      recordQuality: byId('setting-recordQuality').value,
      recordFormat: byId('setting-recordFormat').value,
      sliceDuration: this.secondsField('setting-sliceDuration', DURATION_RANGE),
      limitDuration: this.secondsField('setting-limitDuration', DURATION_RANGE),
      streamSource: 'flv',
      limitSize: 0,
      segmentSize: 0,
      startDetection: byId('setting-startDetection').value,
    };
    document.querySelectorAll('#page-settings .invalid').forEach((n) => n.classList.remove('invalid'));
    document.querySelectorAll('#page-settings .field-error').forEach((n) => n.remove());
    const problem = this.settingsProblem(settings);
    if (problem) {
      const [id, text] = problem;
      this.markInvalid(id, text);
      byId(id).focus();
      this.settingsSaveStatus('保存设置失败：' + text, false);
      return;
    }
    try {
      await backend.call('UpdateSettings', settings);
      // Nothing is moved: the recordings tab keeps listing the earlier folder's files.
      const moved = this.storedSavePath !== null && settings.savePath !== this.storedSavePath;
      this.storedSavePath = settings.savePath;
      this.settingsEdited = false;
      byId('settings-changed-note').classList.add('hidden');
      this.settingsSaveStatus('✅ 设置已保存' + (moved ? '。之前的录制文件仍保留在原来的文件夹中，录制列表中照常显示。' : ''), true);
      toast.success('设置已保存');
    } catch (reason) {
      console.error('保存设置失败:', reason);
      // The program's word counts: it also checks that recordings can be written there.
      if (String(reason).startsWith('保存路径')) this.markInvalid('setting-savePath', String(reason));
      this.settingsSaveStatus('保存设置失败：' + reason, false);
    }
  },

  // The field is marked and the reason said beneath it.
  markInvalid(id, text) {
    const field = byId(id);
    field.classList.add('invalid');
    const note = element('p', 'field-error', text);
    const row = field.closest('.input-row') || field;
    row.after(note);
  },

  // The line beneath the save button.
  settingsSaveStatus(text, ok) {
    const line = byId('settings-save-status');
    line.textContent = text;
    line.className = 'form-message ' + (ok ? 'ok' : 'error');
  },

  async selectDirectory() {
    console.log('开始选择文件夹...');
    try {
      const path = await backend.call('SelectDirectory');
      console.log('选择的路径:', path);
      if (path) {
        byId('setting-savePath').value = path;
        console.log('路径已设置');
      } else {
        console.log('用户取消了选择');
      }
    } catch (reason) {
      console.error('选择文件夹失败:', reason);
      toast.error('选择文件夹失败：' + reason);
    }
  },

  // ---- Update dialog ----

  async checkForUpdates() {
    console.log('检查软件更新...');
    try {
      const info = await backend.call('CheckForUpdates');
      if (info && info.has_update) {
        console.log('发现新版本:', info.latest_version);
        if (localStorage.getItem(UPDATE_DISMISSED_KEY) === String(info.latest_version)) return;
        this.updateInfo = info;
        this.showUpdateModal(info);
      } else {
        console.log('当前已是最新版本');
      }
    } catch (reason) {
      console.error('检查更新失败:', reason);
    }
  },

  showUpdateModal(info) {
    const text = (value) => (value === undefined || value === null ? '' : String(value));
    byId('update-version-info').textContent =
      '发现新版本 v' + text(info.latest_version) + '（当前版本 v' + text(info.current_version) + '）';
    byId('update-log').textContent = text(info.update_log) || '性能优化和bug修复';
    byId('update-file-size').textContent = text(info.file_size);
    byId('update-release-date').textContent = '发布日期: ' + text(info.release_date);
    byId('update-modal').classList.remove('hidden');
  },

  // Closed by 稍后提醒, Esc or a click beside it: not shown again for this version.
  hideUpdateModal() {
    byId('update-modal').classList.add('hidden');
    if (this.updateInfo) localStorage.setItem(UPDATE_DISMISSED_KEY, String(this.updateInfo.latest_version));
  },

  async openDownloadPage() {
    const page = this.updateInfo && this.updateInfo.download_page;
    if (backend.served && /^https?:\/\//i.test(String(page || ''))) {
      window.open(String(page), '_blank', 'noopener');
      this.hideUpdateModal();
      return;
    }
    try {
      await backend.call('OpenDownloadPage');
      this.hideUpdateModal();
    } catch (reason) {
      console.error('打开下载页面失败:', reason);
      toast.error('打开下载页面失败：' + reason);
    }
  },
};

window.app = app;

// The markup names the operation of `app` (or of the owner data-owner names) a control
// runs (data-action) and its argument (data-arg); one listener dispatches every click, so
// no script sits in the markup.
document.addEventListener('click', (event) => {
  const control = event.target instanceof Element ? event.target.closest('[data-action]') : null;
  if (!control || control.disabled) return;
  // The recordings tab's controls name their owner.
  const owners = { recordings: window.recordingsTab, list: window.listTools, streamerSettings: window.streamerSettings };
  const owner = owners[control.dataset.owner] || app;
  const operation = owner[control.dataset.action];
  if (typeof operation !== 'function') return;
  const result = 'arg' in control.dataset ? operation.call(owner, control.dataset.arg) : operation.call(owner);
  if (result && typeof result.catch === 'function') result.catch((e) => console.error(e));
});

// The update notice closes with Esc and with a click on its backdrop.
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !byId('update-modal').classList.contains('hidden')) app.hideUpdateModal();
});
document.addEventListener('click', (event) => {
  if (event.target === byId('update-modal')) app.hideUpdateModal();
});

document.addEventListener('DOMContentLoaded', () => {
  app.init();
  backend.on('streamer:status', (payload) => app.onStreamerStatus(payload));
  backend.on('detector:status', (payload) => app.onDetectorStatus(payload));
  backend.on('streamer:info', (payload) => app.onStreamerInfo(payload));
  backend.on('streamers:changed', (payload) => app.onStreamersChanged(payload));
  backend.on('settings:changed', (payload) => app.onSettingsChanged(payload));
  byId('page-settings').addEventListener('input', () => {
    app.settingsEdited = true;
  });
  // A recording began or ended: the badge follows at once rather than at the next poll.
  backend.on('recording:started', () => app.updateRecordings());
  backend.on('recording:finished', () => app.updateRecordings());
  backend.on('recording:failed', () => app.updateRecordings());
  backend.onConnection((up) => app.onConnection(up));
});
