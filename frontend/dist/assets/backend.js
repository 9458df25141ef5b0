// The one place that knows how the page reaches the application. In the desktop window
// the shell injects `window.ombrix`; served over HTTP by `ombrix-recorder serve` there is
// none, and calls and events travel over the server's /api instead. Either way `backend`
// offers the same two operations, so the controller never knows which one it talks to:
//   call(method, ...args) -> Promise, resolved with the JSON result or rejected with the
//                            error's text (a plain string);
//   on(event, handler)    -> handler(payload) for every event from now on;
//   onConnection(handler) -> handler(false) when the program can no longer be reached,
//                            handler(true) when it can again (the events sent meanwhile
//                            are lost: read the state afresh);
//   served                -> true when the page is served over HTTP (the viewer may sit
//                            at another machine than the one that runs Ombrix).
// A program that comes back with a new session token no longer knows this page: it is
// loaded again, which brings the new token.
'use strict';

const backend = (() => {
  if (window.ombrix) {
    return {
      call: (method, ...args) => window.ombrix.call(method, ...args),
      on: (event, handler) => window.ombrix.on(event, handler),
      // The window and the program are one process: the page cannot outlive it.
      onConnection: () => () => {},
      // Shown in the program's own window, on the machine that runs it.
      served: false,
    };
  }
  return httpBackend();

  function httpBackend() {
    // The server writes this start's session token into the page it serves.
    const meta = document.querySelector('meta[name="ombrix-token"]');
    const token = meta ? meta.content : '';
    const handlers = new Map();
    const connectionHandlers = new Set();
    const reconnectDelay = 2000;
    // A reload that brought no working token is not repeated sooner than this.
    const reloadPause = 15000;
    let listening = false;
    let connected = true;

    function setConnected(value) {
      if (connected === value) return;
      connected = value;
      for (const handler of Array.from(connectionHandlers)) {
        try {
          handler(value);
        } catch (e) {
          console.error(e);
        }
      }
    }

    // The server refuses this page's token: it was started again since the page loaded.
    function isStaleToken(status, text) {
      return status === 403 && text.includes('会话令牌');
    }

    function reloadForNewSession() {
      const last = Number(sessionStorage.getItem('ombrix-reloaded-at') || 0);
      if (Date.now() - last < reloadPause) return;
      sessionStorage.setItem('ombrix-reloaded-at', String(Date.now()));
      console.log('Ombrix 已重新启动，重新加载页面');
      location.reload();
    }

    async function call(method, ...args) {
      let response;
      let text;
      try {
        response = await fetch('/api/' + encodeURIComponent(String(method)), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Ombrix-Token': token },
          body: JSON.stringify(args),
          cache: 'no-store',
          credentials: 'same-origin',
        });
        text = await response.text();
      } catch (e) {
        setConnected(false);
        throw '与 Ombrix 的连接已断开，请等连接恢复后再试';
      }
      if (isStaleToken(response.status, text)) {
        reloadForNewSession();
        throw 'Ombrix 已重新启动，请刷新页面';
      }
      setConnected(true);
      // Answers are parsed as JSON, never run.
      let answer;
      try {
        answer = JSON.parse(text);
      } catch (e) {
        throw 'HTTP ' + response.status;
      }
      if (!answer || answer.ok !== true) {
        throw String(answer && answer.error != null ? answer.error : 'HTTP ' + response.status);
      }
      return answer.result === undefined ? null : answer.result;
    }

    function startListening() {
      if (listening) return;
      listening = true;
      listen();
    }

    function onConnection(handler) {
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      connectionHandlers.add(handler);
      startListening();
      return () => connectionHandlers.delete(handler);
    }

    function on(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      startListening();
      return () => set.delete(handler);
    }

    function deliver(event, text) {
      const set = handlers.get(event);
      if (!set || set.size === 0) return;
      let payload;
      try {
        payload = JSON.parse(text);
      } catch (e) {
        console.error('事件数据无效:', event);
        return;
      }
      for (const handler of Array.from(set)) {
        try {
          handler(payload);
        } catch (e) {
          console.error(e);
        }
      }
    }

    // Server-Sent Events read through fetch, which (unlike EventSource) can send the
    // token header. The open stream is how the page knows the program is there: a stream
    // that ends or cannot be opened means it is gone, and it is opened again until the
    // program answers. Events sent meanwhile are missed, as for any subscriber that was
    // not connected.
    async function listen() {
      for (;;) {
        try {
          const response = await fetch('/api/events', {
            headers: { Accept: 'text/event-stream', 'X-Ombrix-Token': token },
            cache: 'no-store',
            credentials: 'same-origin',
          });
          if (response.ok && response.body) {
            setConnected(true);
            await readStream(response.body);
          } else if (isStaleToken(response.status, await response.text())) {
            reloadForNewSession();
          }
        } catch (e) {
          // The server went away or the stream broke; try again below.
        }
        setConnected(false);
        await new Promise((resolve) => setTimeout(resolve, reconnectDelay));
      }
    }

    async function readStream(body) {
      const reader = body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      let name = 'message';
      let data = [];
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += value;
        let end;
        while ((end = buffer.indexOf('\n')) >= 0) {
          let line = buffer.slice(0, end);
          buffer = buffer.slice(end + 1);
          if (line.endsWith('\r')) line = line.slice(0, -1);
          if (line === '') {
            if (data.length > 0) deliver(name, data.join('\n'));
            name = 'message';
            data = [];
            continue;
          }
          if (line.startsWith(':')) continue;  // a comment: hello or heartbeat
          const colon = line.indexOf(':');
          const field = colon < 0 ? line : line.slice(0, colon);
          let text = colon < 0 ? '' : line.slice(colon + 1);
          if (text.startsWith(' ')) text = text.slice(1);
          if (field === 'event') name = text;
          else if (field === 'data') data.push(text);
        }
      }
    }

    // Served over HTTP: the viewer may sit at another machine than the one running Ombrix.
    return { call, on, onConnection, served: true };
  }
})();
