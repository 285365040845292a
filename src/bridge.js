// The desktop bridge. Runs at the start of every top-level document of the main window, before
// the page's own scripts. The web client looks for `window.__PLENVAK_DESKTOP__` and uses the
// desktop features only when it finds it; everything here reaches the shell through
// `__SHELL__.core.invoke` and holds no address, secret or setting of its own.
(function () {
    'use strict';
    // A second run in the same document (the script evaluated again) must not add a second
    // object or a second set of listeners.
    if (window.__PLENVAK_DESKTOP__) return;

    // Kept from before the page's scripts run, so that a page replacing its timers (fake
    // clocks in the web client's own tooling) cannot stop the full-screen check.
    const setIntervalNative = window.setInterval.bind(window);
    const clearIntervalNative = window.clearInterval.bind(window);

    function notReady() {
        return Promise.reject(new Error('desktop bridge not ready'));
    }

    function inv(cmd, args) {
        const shell = window.__SHELL__;
        if (!shell || !shell.core) return notReady();
        return shell.core.invoke(cmd, args || {});
    }

    // For the bridge's own bookkeeping commands: the page's state never waits for or depends
    // on the shell's answer.
    function quiet(cmd, args) {
        try {
            Promise.resolve(inv(cmd, args)).catch(() => {});
        } catch (_) {
            // A page that broke `__SHELL__` must not break full screen or the call tracking.
        }
    }

    function text(v) {
        return v ? String(v) : '';
    }

    function int32(v) {
        return v | 0;
    }

    function detailOf(e) {
        return (e && e.detail) || {};
    }

    // A page-event subscription; the returned function removes only this listener.
    function subscribe(event, handler) {
        window.addEventListener(event, handler);
        return () => window.removeEventListener(event, handler);
    }

    // Channel messages arrive as byte buffers, typed arrays or plain lists of numbers.
    function bytesOf(m) {
        if (m instanceof ArrayBuffer) return new Uint8Array(m);
        if (m && m.buffer instanceof ArrayBuffer) return new Uint8Array(m.buffer);
        if (Array.isArray(m)) return Uint8Array.from(m);
        return null;
    }

    function routeCapture(h, m) {
        const b = bytesOf(m);
        if (!b || b.length === 0) return;
        const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
        switch (b[0]) {
            case 1:
                if (typeof h.video === 'function') {
                    const key = (b[1] & 1) !== 0;
                    const pts = Number(view.getBigUint64(2, true));
                    h.video(key, pts, b.slice(10));
                }
                break;
            case 2:
                if (typeof h.audio === 'function') {
                    // Copied: the samples start at an odd offset, which a float view cannot.
                    const whole = Math.floor((b.length - 1) / 4) * 4;
                    h.audio(new Float32Array(b.slice(1, 1 + whole).buffer));
                }
                break;
            case 3:
                if (typeof h.event === 'function') {
                    h.event(JSON.parse(new TextDecoder().decode(b.subarray(1))));
                }
                break;
        }
    }

    const desktop = {
        isDesktop: true,
        info: () => inv('desktop_info', {}),
        set: (o) => inv('desktop_set', { args: o || {} }),
        setPtt: (enabled, code) => inv('set_ptt', { enabled: !!enabled, code: code || '' }),
        onPtt: (cb) => subscribe('plenvak-ptt', (e) => cb(!!detailOf(e).down)),
        setKeys: (mute, deafen) => inv('set_keys', { mute: mute || '', deafen: deafen || '' }),
        onKey: (cb) =>
            subscribe('plenvak-key', (e) => {
                const what = detailOf(e).what;
                if (what) cb(what);
            }),
        notify: (title, body) => inv('notify', { title: text(title), body: text(body) }),
        popup: (item) => {
            const it = item || {};
            return inv('toast_push', {
                item: {
                    tag: text(it.tag),
                    title: text(it.title),
                    body: text(it.body),
                    avatar: text(it.avatar),
                    color: text(it.color),
                    ttl: int32(it.ttl),
                },
            });
        },
        onPopupClick: (cb) => subscribe('plenvak-popup-click', (e) => cb(text(detailOf(e).tag))),
        capture: {
            sources: () => inv('capture_sources', {}),
            thumbs: (ids) => inv('capture_thumbs', { ids: ids || [] }),
            start: (o, h) => {
                const shell = window.__SHELL__;
                if (!shell || !shell.core || !shell.core.Channel) return notReady();
                const handlers = h || {};
                const opts = o || {};
                const channel = new shell.core.Channel();
                channel.onmessage = (m) => {
                    try {
                        routeCapture(handlers, m);
                    } catch (_) {
                        // One bad frame must not end the stream.
                    }
                };
                return inv('capture_start', {
                    args: {
                        id: String(opts.id),
                        tierH: int32(opts.tierH),
                        fps: int32(opts.fps),
                        bitrate: int32(opts.bitrate),
                        audio: !!opts.audio,
                    },
                    onData: channel,
                });
            },
            stop: () => inv('capture_stop', {}),
            key: () => inv('capture_key', {}),
        },
        setFullscreen: (on) => inv('set_fullscreen', { on: !!on }),
    };
    window.__PLENVAK_DESKTOP__ = desktop;
    // Screen capture exists only in the Windows shell; elsewhere the web client must not
    // offer it.
    if (!/Windows/i.test(navigator.userAgent)) delete desktop.capture;

    // Element full screen. The engine's own full-screen mode would take the web view out of
    // the window; instead the element is laid over the page and the window itself goes full
    // screen. The web client's style sheets give every :fullscreen rule a twin for "tfs".
    let fsElement = null;
    let fsSaved = null;
    let fsCheck = 0;

    const FS_STYLE = [
        'position:fixed !important',
        'inset:0 !important',
        'width:100vw !important',
        'height:100vh !important',
        'max-width:none !important',
        'max-height:none !important',
        'margin:0 !important',
        'border:0 !important',
        'border-radius:0 !important',
        'overflow:hidden !important',
        'z-index:2147483000 !important',
        'transform:none !important',
        'background:#000',
    ].join(';');

    function fireChange(el) {
        try {
            el.dispatchEvent(new Event('fullscreenchange', { bubbles: true }));
        } catch (_) {}
        // A detached element's event cannot bubble up to the document, which listens too.
        try {
            if (!el.isConnected) document.dispatchEvent(new Event('fullscreenchange'));
        } catch (_) {}
    }

    function stopCheck() {
        if (fsCheck) clearIntervalNative(fsCheck);
        fsCheck = 0;
    }

    function restoreAttribute(el, name, value) {
        if (value === null) el.removeAttribute(name);
        else el.setAttribute(name, value);
    }

    function enterFullscreen(el) {
        if (el === fsElement) return;
        if (fsElement) leaveFullscreen();
        fsSaved = { style: el.getAttribute('style'), popover: el.getAttribute('popover') };
        el.classList.add('tfs');
        el.setAttribute('style', (fsSaved.style || '') + ';' + FS_STYLE);
        // The top layer puts the element above everything, even above other stacking
        // contexts; without popovers the fixed position and z-index still cover the page.
        try {
            el.setAttribute('popover', 'manual');
            el.showPopover();
        } catch (_) {}
        fsElement = el;
        quiet('set_fullscreen', { on: true });
        fireChange(el);
        // A change handler may already have left full screen or moved it to another element.
        if (fsElement !== el) return;
        stopCheck();
        // Removing the element from the page gives no event: look for it.
        fsCheck = setIntervalNative(() => {
            if (!fsElement || !fsElement.isConnected) leaveFullscreen();
            if (!fsElement) stopCheck();
        }, 500);
    }

    function leaveFullscreen() {
        const el = fsElement;
        if (!el) return;
        const saved = fsSaved;
        fsElement = null;
        fsSaved = null;
        stopCheck();
        try {
            if (el.matches(':popover-open')) el.hidePopover();
        } catch (_) {}
        restoreAttribute(el, 'popover', saved.popover);
        restoreAttribute(el, 'style', saved.style);
        el.classList.remove('tfs');
        quiet('set_fullscreen', { on: false });
        fireChange(el);
    }

    function installFullscreen() {
        const request = function () {
            if (this instanceof Element) enterFullscreen(this);
            return Promise.resolve();
        };
        const exit = function () {
            if (!fsElement) return Promise.reject(new TypeError('Document not active'));
            leaveFullscreen();
            return Promise.resolve();
        };
        const method = (fn) => ({ value: fn, writable: true, configurable: true });
        const getter = (fn) => ({ get: fn, configurable: true });
        const current = () => fsElement;
        Object.defineProperty(Element.prototype, 'requestFullscreen', method(request));
        Object.defineProperty(Element.prototype, 'webkitRequestFullscreen', method(request));
        Object.defineProperty(Document.prototype, 'exitFullscreen', method(exit));
        Object.defineProperty(Document.prototype, 'webkitExitFullscreen', method(exit));
        Object.defineProperty(Document.prototype, 'fullscreenElement', getter(current));
        Object.defineProperty(Document.prototype, 'webkitFullscreenElement', getter(current));
        Object.defineProperty(Document.prototype, 'fullscreenEnabled', getter(() => true));

        // Capture phase on the window: the bridge's listener comes before every listener of
        // the page, so the Escape that ends full screen never reaches the web client.
        window.addEventListener(
            'keydown',
            (e) => {
                if (!fsElement || e.key !== 'Escape') return;
                e.preventDefault();
                e.stopImmediatePropagation();
                leaveFullscreen();
            },
            true,
        );
        // The document is going: only the window has to come back out of full screen.
        window.addEventListener('pagehide', () => {
            if (!fsElement) return;
            fsElement = null;
            fsSaved = null;
            stopCheck();
            quiet('set_fullscreen', { on: false });
        });
    }

    function installTrim() {
        window.addEventListener('plenvak-trim', () => quiet('trim_memory', {}));
    }

    // The updater must never restart the program during a call: count the page's live peer
    // connections and tell the shell when the count leaves or returns to zero.
    function installCallTracker() {
        const live = new Set();
        let reported = false;
        const LIVE_STATES = ['connecting', 'connected', 'disconnected'];

        function report() {
            const inCall = live.size > 0;
            if (inCall === reported) return;
            reported = inCall;
            quiet('set_in_call', { on: inCall });
        }

        function track(pc) {
            pc.addEventListener('connectionstatechange', () => {
                if (LIVE_STATES.includes(pc.connectionState)) live.add(pc);
                else live.delete(pc);
                report();
            });
            // close() fires no state event, so it is caught here.
            const close = pc.close;
            pc.close = function () {
                live.delete(pc);
                report();
                return close.apply(pc, arguments);
            };
        }

        const Native = window.RTCPeerConnection;
        if (typeof Native === 'function' && !Native.__plenvak) {
            const Wrapped = function RTCPeerConnection(a, b) {
                const pc = new Native(a, b);
                track(pc);
                return pc;
            };
            Wrapped.prototype = Native.prototype;
            if (typeof Native.generateCertificate === 'function') {
                Wrapped.generateCertificate = Native.generateCertificate.bind(Native);
            }
            Wrapped.__plenvak = true;
            window.RTCPeerConnection = Wrapped;
            if (window.webkitRTCPeerConnection) window.webkitRTCPeerConnection = Wrapped;
        }
        // A page that goes away during a call ends it, whatever its connections last said.
        window.addEventListener('pagehide', () => {
            live.clear();
            report();
        });
    }

    // The page stays loaded while offline so that a live call can recover by itself; the
    // banner says why nothing moves.
    const isLocal = location.hostname === 'shell.localhost' || location.protocol === 'shell:';
    let banner = null;

    function showBanner(on) {
        if (isLocal) return;
        if (!document.body) {
            document.addEventListener('DOMContentLoaded', () => showBanner(on), { once: true });
            return;
        }
        if (!banner) {
            banner = document.createElement('div');
            banner.textContent = 'Connection lost. Reconnecting...';
            banner.style.cssText = [
                'position:fixed',
                'top:0',
                'left:0',
                'right:0',
                'z-index:2147483647',
                'background:#121826',
                'color:#ffd36a',
                'border-bottom:1px solid #222b3f',
                'font-weight:600',
                'font-size:13px',
                'font-family:Inter,system-ui,sans-serif',
                'text-align:center',
                'padding:6px 10px',
                'display:none',
            ].join(';');
            document.body.appendChild(banner);
        }
        banner.style.display = on ? 'block' : 'none';
    }

    function installBanner() {
        window.addEventListener('offline', () => showBanner(true));
        window.addEventListener('online', () => showBanner(false));
        if (navigator.onLine === false) showBanner(true);
    }

    // Each part stands alone: one that cannot be installed in this page leaves the others.
    for (const install of [installFullscreen, installTrim, installCallTracker, installBanner]) {
        try {
            install();
        } catch (_) {}
    }
})();
