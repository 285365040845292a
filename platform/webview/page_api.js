// The page API object. Calls cross into the framework's own script world as DOM events that
// carry JSON text; the relay there posts them with the document's address and hands back the
// answers the same way.
(function () {
    'use strict';
    if (window.__SHELL__) return;
    const INVOKE = '__shell:invoke';
    const REPLY = '__shell:reply';
    // The relay's world may start before or after this one: calls wait until it says it is
    // there, and asking once covers the case where it started first.
    const HELLO = '__shell:hello';
    const READY = '__shell:ready';
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
    const Custom = CustomEvent;
    const pending = new Map();
    const callbacks = new Map();
    let nextCall = 1;
    let nextCallback = 1;
    let relayReady = false;
    const waiting = [];

    function send(call) {
        if (relayReady) dispatch(new Custom(INVOKE, { detail: call }));
        else waiting.push(call);
    }

    window.addEventListener(READY, () => {
        if (relayReady) return;
        relayReady = true;
        for (const call of waiting.splice(0)) dispatch(new Custom(INVOKE, { detail: call }));
    });

    window.addEventListener(REPLY, (e) => {
        let answer;
        try { answer = parse(e.detail); } catch (_) { return; }
        const p = pending.get(answer.id);
        if (!p) return;
        pending.delete(answer.id);
        if (answer.ok) p.resolve(answer.value);
        else p.reject(answer.error);
    });

    function transformCallback(fn, once) {
        const id = nextCallback++;
        callbacks.set(id, { fn, once: !!once });
        return id;
    }

    function runCallback(id, data) {
        const cb = callbacks.get(id);
        if (!cb) return;
        if (cb.once) callbacks.delete(id);
        if (typeof cb.fn === 'function') cb.fn(data);
    }

    // Raw bytes travel as base64 text: a third more than the bytes, where an array of numbers
    // would take several times as much to send and far more to read.
    const fromCharCode = String.fromCharCode;
    const toBase64 = btoa;
    function base64(bytes) {
        const chunk = 0x8000;
        const parts = [];
        for (let i = 0; i < bytes.length; i += chunk)
            parts.push(fromCharCode.apply(null, bytes.subarray(i, i + chunk)));
        return toBase64(parts.join(''));
    }

    function invoke(cmd, args, options) {
        return new Promise((resolve, reject) => {
            const id = nextCall++;
            let call;
            try {
                if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
                    const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
                    call = stringify({ id, cmd, raw: base64(bytes) });
                } else {
                    call = stringify({ id, cmd, args: args === undefined ? {} : args });
                }
            } catch (e) {
                reject(String(e && e.message || e));
                return;
            }
            pending.set(id, { resolve, reject });
            send(call);
        });
    }

    class Channel {
        #handler = () => {};
        constructor(onmessage) {
            this.id = transformCallback(() => this.#drain());
            if (onmessage) this.#handler = onmessage;
        }
        set onmessage(handler) { this.#handler = handler; }
        get onmessage() { return this.#handler; }
        async #drain() {
            const items = await invoke('plugin:__SHELL__|fetch-channel-data', { id: this.id });
            for (const item of items) {
                try { this.#handler(item); } catch (e) { console.error(e); }
            }
        }
        toJSON() { return '__CHANNEL__:' + this.id; }
    }

    async function listen(event, handler, options) {
        const handlerId = transformCallback(handler);
        const target = options && options.target !== undefined ? options.target : { kind: 'Any' };
        const eventId = await invoke('plugin:event|listen', { event, target, handler: handlerId });
        return () => {
            callbacks.delete(handlerId);
            return invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
        };
    }

    async function once(event, handler, options) {
        let unlisten = null;
        unlisten = await listen(event, (e) => {
            if (unlisten) unlisten();
            handler(e);
        }, options);
        return unlisten;
    }

    const shell = {
        core: { invoke, Channel, transformCallback },
        event: {
            listen,
            once,
            emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
            emitTo: (target, event, payload) =>
                invoke('plugin:event|emit_to', { target, event, payload }),
        },
    };
    Object.defineProperty(shell, '__callback', { value: runCallback });
    Object.defineProperty(window, '__SHELL__', { value: shell, writable: true, configurable: true });
    dispatch(new Custom(HELLO));
})();
