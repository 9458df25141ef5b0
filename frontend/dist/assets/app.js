// The page's controller `app`. Every call to the application goes through `backend`
// (assets/backend.js). Values from the application are always inserted as text, never
// as markup.
'use strict';

// Google's Chrome download page.
const CHROME_DOWNLOAD_PAGE = 'https://www.google.com/chrome/index.html';
// Lines of the add page are sent when they name one of these: the short-link, live-room
// and main-site hosts, and the share host's domain with or without a sub-domain.
const LINK_HOSTS = ['v.douyin.com', 'live.douyin.com', 'www.douyin.com', 'iesdouyin.com'];
const KUAISHOU_HOST = 'kuaishou.com';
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

  async init() {
    console.log('App初始化...');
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
    // Events were missed while the program was away: read everything again.
    if (up) this.refreshAll();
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
    const index = { list: 0, add: 1, settings: 2, files: 3 }[tab] ?? 0;
    tabs[index].classList.add('active');
    const page = byId('page-' + tab);
    if (page) page.classList.add('active');
    if (tab === 'settings') this.loadSettings();
    if (tab === 'files') window.recordingsTab.open();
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
      return true;
    } catch (reason) {
      console.error('加载主播列表失败:', reason);
      return false;
    }
  },

  renderStreamerList() {
    const container = byId('streamer-list-container');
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
    container.replaceChildren(...this.streamers.map((s) => this.renderCard(s)));
  },

  renderCard(streamer) {
    const name = streamer.name ? String(streamer.name) : '';
    const card = element('div', 'streamer-card');
    card.dataset.id = String(streamer.id);

    const avatar = element('div', 'avatar', name ? Array.from(name)[0] : '主');

    const info = element('div', 'streamer-info');
    info.append(element('div', 'streamer-name', name || String(streamer.url || '')));

    info.append(this.renderStatus(streamer));

    const mode = streamer.recordMode === 'video' ? '视频' : streamer.recordMode === 'audio' ? '音频' : 'VR';
    info.append(element('div', 'streamer-mode', '录制模式: ' + mode));

    const recording = hasEntry(this.recordings, streamer.id) ? this.recordings[streamer.id] : null;
    if (recording && recording.status === 'recording') {
      info.append(element('div', 'recording-badge',
        '⏺ 录制中' + DOT + this.formatDuration(recording.duration) + DOT + this.formatFileSize(recording.fileSize) +
        (Number.isFinite(recording.viewers) ? DOT + recording.viewers + ' 人在看' : '')));
    } else if (recording && recording.status === 'failed' && this.detecting && streamer.status === 'live') {
      // Shown while the broadcast lasts and the program tries again; gone once it records
      // or the streamer is offline.
      info.append(element('div', 'recording-failed',
        '录制失败：' + String(recording.reason ?? '') + this.retryText(recording.retryTime)));
    }

    const actions = element('div', 'streamer-actions');
    const auto = streamer.recordStrategy === 'auto';
    const strategy = this.actionButton(auto ? '自动录制' : '手动录制', auto ? '切换为手动录制（不再检测）' : '切换为自动录制（开播时自动录制）',
      'toggleRecordStrategy', streamer.id, 'strategy ' + (auto ? 'auto' : 'manual'));
    strategy.setAttribute('aria-pressed', String(auto));
    actions.append(
      strategy,
      this.actionButton('📁', '打开录制目录', 'openDirectory', streamer.id, ''),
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
    const platform = streamer.platform === 'douyin' ? '抖音' : String(streamer.platform ?? '');
    const auto = streamer.recordStrategy === 'auto';
    const seen = streamer.status === 'undetected' ? '' : streamer.status === 'live' ? '直播中' : '离线';
    if (!auto) {
      // Not watched even while detection runs.
      status.append(platform + DOT + (seen ? '上次检测：' + seen : '尚未检测') + DOT + '手动录制');
      return status;
    }
    if (!this.detecting) {
      status.append(platform + DOT + (seen ? '上次检测：' + seen : '尚未检测') + DOT + '未在检测');
      return status;
    }
    const live = seen === '' ? '尚未检测' : seen === '直播中' ? '🔴 直播中' : '离线';
    status.append(platform + DOT + live + DOT + '自动录制');
    if (streamer.status === 'offline' || streamer.status === 'undetected') status.append(element('span', 'waiting-note', '（等待开播自动录制）'));
    return status;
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
  retryText(retryTime) {
    const at = new Date(String(retryTime ?? ''));
    if (Number.isNaN(at.getTime())) return '';
    const time = at.toLocaleTimeString('zh-CN', { hour12: false });
    const sameDay = at.toDateString() === new Date().toDateString();
    return DOT + '下次尝试：' + (sameDay ? time : at.toLocaleDateString('zh-CN') + ' ' + time);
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
      alert('打开目录失败');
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
      alert('打开主页失败');
    }
  },

  async toggleRecordStrategy(id) {
    const streamer = this.streamers.find((s) => s.id === id);
    if (!streamer) return;
    const next = streamer.recordStrategy === 'auto' ? 'manual' : 'auto';
    try {
      await backend.call('SetRecordStrategy', id, next);
      streamer.recordStrategy = next;
      this.renderStreamerList();
    } catch (reason) {
      console.error('切换录制方式失败:', reason);
      alert('切换录制方式失败: ' + reason);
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
      alert('删除主播失败: ' + reason);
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
      alert('启动检测失败: ' + reason);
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
      alert('停止检测失败: ' + reason);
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
  },

  async recheckChromeAndStart() {
    console.log('重新检查Chrome浏览器...');
    try {
      const chrome = await backend.call('CheckChromeInstalled');
      if (!(chrome && chrome.installed)) {
        alert('⚠️ 仍未检测到Chrome浏览器\n\n请确认Chrome已完成安装。\n如果刚刚安装完成，可能需要稍等片刻后再试。');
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
      alert('启动失败: ' + reason);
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
    byId('status-text').textContent = this.countsText(payload);
  },

  // ---- Add page ----

  // What becomes of a pasted line before anything is sent: null when it is sent.
  lineVerdict(line) {
    if (LINK_HOSTS.some((host) => line.includes(host))) return null;
    if (line.includes(KUAISHOU_HOST)) return { kept: true, text: '❌ 暂不支持快手：Ombrix 目前只支持抖音' };
    if (/https?:\/\//i.test(line)) return { kept: true, text: '❌ 不是抖音的主播链接：Ombrix 目前只支持抖音' };
    return { kept: false, text: '⏭ 已跳过：这一行没有链接' };
  },

  // Every non-empty line is reported with its outcome; the lines that failed stay in the
  // box to be corrected, and the tab stays open for them.
  async addStreamers() {
    const field = byId('streamer-urls');
    const text = field.value.trim();
    if (!text) {
      alert('请输入主播链接');
      return;
    }
    const lines = text.split('\n').map((line) => line.trim()).filter((line) => line !== '');
    const outcomes = lines.map((line) => ({ line, verdict: this.lineVerdict(line) }));
    const toSend = outcomes.filter((o) => o.verdict === null);

    const button = byId('btn-add');
    const caption = button.textContent;
    button.disabled = true;
    button.textContent = '🔄 解析中，请稍候...';
    button.style.opacity = '0.6';
    button.style.cursor = 'not-allowed';
    try {
      for (let i = 0; i < toSend.length; i++) {
        button.textContent = '🔄 解析中 (' + (i + 1) + '/' + toSend.length + ')...';
        try {
          const added = await backend.call('AddStreamer', toSend[i].line);
          toSend[i].verdict = { kept: false, added: true, text: '✅ 已添加：' + String((added && added.name) || toSend[i].line) };
        } catch (reason) {
          console.error('添加主播失败:', reason);
          toSend[i].verdict = { kept: true, text: '❌ ' + String(reason) };
        }
      }
      const added = outcomes.filter((o) => o.verdict.added).length;
      const kept = outcomes.filter((o) => o.verdict.kept);
      const skipped = outcomes.length - added - kept.length;
      if (added > 0) {
        await this.loadStreamers();
        this.renderStreamerList();
      }
      field.value = kept.map((o) => o.line).join('\n');
      const summary = '添加完成：成功 ' + added + ' 个，失败 ' + kept.length + ' 个' + (skipped > 0 ? '，跳过 ' + skipped + ' 行' : '');
      const report = [summary, ''].concat(outcomes.map((o, i) => '第 ' + (i + 1) + ' 行 ' + o.verdict.text));
      if (kept.length > 0) report.push('', '未成功的链接已留在输入框中，修改后可以再次添加。');
      byId('add-report').textContent = report.join('\n');
      byId('add-report').classList.remove('hidden');
      if (kept.length === 0) this.switchTab('list');
      alert(report.join('\n'));
    } catch (e) {
      console.error('添加主播失败:', e);
    } finally {
      button.disabled = false;
      button.textContent = caption;
      button.style.opacity = '1';
      button.style.cursor = '';
    }
  },

  // ---- Settings page ----

  async loadSettings() {
    try {
      const s = (await backend.call('GetSettings')) || {};
      byId('setting-savePath').value = s.savePath || '';
      byId('setting-detectionInterval').value = s.detectionInterval || 15;
      byId('setting-recordQuality').value = s.recordQuality || '超清';
      byId('setting-recordFormat').value = s.recordFormat || 'ts';
      // A stored 0 (no slicing) shows as 0; only an absent value takes 3600.
      byId('setting-sliceDuration').value = s.sliceDuration ?? 3600;
      byId('setting-limitDuration').value = s.limitDuration ?? 0;
      byId('setting-startDetection').value = START_DETECTION_CHOICES.includes(s.startDetection) ? s.startDetection : 'resume';
    } catch (reason) {
      console.error('加载设置失败:', reason);
    }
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
    const problem = this.settingsProblem(settings);
    if (problem) {
      const [id, text] = problem;
      byId(id).classList.add('invalid');
      byId(id).focus();
      alert('保存设置失败：' + text);
      return;
    }
    try {
      await backend.call('UpdateSettings', settings);
      alert('设置保存成功！');
    } catch (reason) {
      console.error('保存设置失败:', reason);
      // The program's word counts: it also checks that recordings can be written there.
      if (String(reason).startsWith('保存路径')) byId('setting-savePath').classList.add('invalid');
      alert('保存设置失败：' + reason);
    }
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
      alert('选择文件夹失败: ' + reason);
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
      alert('打开下载页面失败');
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
  const owner = control.dataset.owner === 'recordings' ? window.recordingsTab : app;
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
  // A recording began or ended: the badge follows at once rather than at the next poll.
  backend.on('recording:started', () => app.updateRecordings());
  backend.on('recording:finished', () => app.updateRecordings());
  backend.on('recording:failed', () => app.updateRecordings());
  backend.onConnection((up) => app.onConnection(up));
});
