// The add tab: every pasted line is sent or said why not, one line after another, and
// the report says what became of each. Only lines that a correction could make work
// stay in the box, and the report numbers them as they stand there now.
'use strict';

// Lines are sent when they name one of these: the short-link, live-room and main-site
// hosts, and the share host's domain with or without a sub-domain.
const LINK_HOSTS = ['v.douyin.com', 'live.douyin.com', 'www.douyin.com', 'iesdouyin.com'];
const KUAISHOU_HOST = 'kuaishou.com';
// Douyin's own hosts, as a link may name them without its scheme.
const BARE_DOUYIN_LINK = /((?:[a-z0-9-]+\.)*(?:iesdouyin|douyin)\.com\/)/i;
// The program's word for a streamer that is already in the list: nothing to correct.
const DUPLICATE_REFUSAL = '添加失败：该主播已在列表中';

const addPage = {
  // What becomes of a line before anything is sent: null when it is sent. A dropped line
  // (`kept` false) is one no edit could make work.
  verdict(line) {
    if (LINK_HOSTS.some((host) => line.includes(host))) return null;
    if (line.includes(KUAISHOU_HOST)) return { kept: false, text: '⏭ 暂不支持快手：Ombrix 目前只支持抖音' };
    if (/https?:\/\//i.test(line)) return { kept: true, text: '❌ 不是抖音的主播链接：Ombrix 目前只支持抖音' };
    return { kept: false, text: '⏭ 已跳过：这一行没有链接' };
  },

  // A known host without "https://" in front gets it: "live.douyin.com/7300…" is a link.
  withScheme(line) {
    if (/https?:\/\//i.test(line)) return line;
    return line.replace(BARE_DOUYIN_LINK, 'https://$1');
  },

  async run() {
    const field = byId('streamer-urls');
    const report = byId('add-report');
    const text = field.value.trim();
    if (!text) {
      report.textContent = '请输入主播链接';
      report.classList.remove('hidden');
      field.focus();
      return;
    }
    const lines = text.split('\n').map((line) => line.trim()).filter((line) => line !== '');
    const seen = new Set();
    const outcomes = lines.map((line) => {
      if (seen.has(line)) return { line, verdict: { kept: false, text: '⏭ 与上面的一行相同，已跳过' } };
      seen.add(line);
      return { line, verdict: this.verdict(line) };
    });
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
          const added = await backend.call('AddStreamer', this.withScheme(toSend[i].line));
          toSend[i].verdict = { added: true, text: '✅ 已添加：' + String((added && added.name) || toSend[i].line) };
        } catch (reason) {
          console.error('添加主播失败:', reason);
          const why = String(reason);
          toSend[i].verdict = why.startsWith(DUPLICATE_REFUSAL)
            ? { kept: false, text: '⏭ ' + why.replace(/^添加失败：/, '') }
            : { kept: true, text: '❌ ' + why };
        }
      }
      if (outcomes.some((o) => o.verdict.added) && await app.loadStreamers()) app.renderStreamerList();
      this.report(outcomes);
    } catch (e) {
      console.error('添加主播失败:', e);
    } finally {
      button.disabled = false;
      button.textContent = caption;
      button.style.opacity = '1';
      button.style.cursor = '';
    }
  },

  // What was added and skipped, then the lines left in the box, numbered as they stand.
  report(outcomes) {
    const field = byId('streamer-urls');
    const added = outcomes.filter((o) => o.verdict.added);
    const kept = outcomes.filter((o) => o.verdict.kept);
    const skipped = outcomes.filter((o) => !o.verdict.added && !o.verdict.kept);
    field.value = kept.map((o) => o.line).join('\n');
    const summary = '添加完成：成功 ' + added.length + ' 个，失败 ' + kept.length + ' 个' +
      (skipped.length > 0 ? '，跳过 ' + skipped.length + ' 行' : '');
    const out = [summary];
    if (added.length + skipped.length > 0) out.push('', ...added.concat(skipped).map((o) => o.verdict.text));
    if (kept.length > 0) {
      out.push('', '以下 ' + kept.length + ' 行留在输入框中，修改后可以再次添加：');
      kept.forEach((o, i) => out.push('第 ' + (i + 1) + ' 行 ' + o.verdict.text));
    }
    const report = byId('add-report');
    report.textContent = out.join('\n');
    report.classList.remove('hidden');
    if (kept.length === 0) {
      app.switchTab('list');
      toast.success(summary);
    }
  },
};

window.addPage = addPage;
