// Runs in the framework's own script world, where the message handler lives: no page script
// and no frame can reach it. The address sent along is this document's own, read here, where
// the page cannot change what `location` means.
(function () {
    'use strict';
    const handler = window.webkit.messageHandlers.__shell_ipc__;
    // Replaced with the shell's limit when the script is installed.
    const MAX_CALL = __MAX_CALL_SIZE__;
    // Calls handed over and not yet answered, by number and by the length of their text; the
    // rest wait here, in the page's own process, so that a flood of calls, or of large ones,
    // is answered in order without piling up in the shell. Replaced with the shell's bounds.
    const MAX_IN_FLIGHT = __MAX_CALLS_IN_FLIGHT__;
    const MAX_BYTES_IN_FLIGHT = __MAX_BYTES_IN_FLIGHT__;
    const waiting = [];
    let next = 0;
    let inFlight = 0;
    let bytesInFlight = 0;

    const reply = (text) => window.dispatchEvent(new CustomEvent('__shell:reply', { detail: text }));

    // Only the first call waiting may go, so that calls go over in the order they were made.
    const admits = (size) => inFlight < MAX_IN_FLIGHT && bytesInFlight + size <= MAX_BYTES_IN_FLIGHT;

    function pump() {
        while (next < waiting.length && admits(waiting[next].size)) {
            const envelope = waiting[next];
            const size = envelope.size;
            waiting[next++] = undefined;
            inFlight++;
            bytesInFlight += size;
            handler.postMessage(envelope).then(reply, () => {}).finally(() => {
                inFlight--;
                bytesInFlight -= size;
                pump();
            });
        }
        if (next === waiting.length) {
            waiting.length = 0;
            next = 0;
        }
    }

    window.addEventListener('__shell:invoke', (e) => {
        const call = e.detail;
        if (typeof call !== 'string') return;
        if (call.length > MAX_CALL) {
            // Too large to hand over, or to read here: the id is the page API's first member.
            const id = /^\{"id":(\d{1,15}),/.exec(call.slice(0, 32));
            if (id) {
                reply(JSON.stringify({
                    id: Number(id[1]), ok: false,
                    error: 'command call of ' + call.length +
                        ' bytes is larger than the limit of ' + MAX_CALL + ' bytes',
                }));
            }
            return;
        }
        let head;
        try { head = JSON.parse(call); } catch (_) { return; }
        if (!head || typeof head !== 'object' || !Number.isSafeInteger(head.id) || head.id < 0 ||
            typeof head.cmd !== 'string') return;
        waiting.push({ href: location.href, id: head.id, cmd: head.cmd, size: call.length, call });
        pump();
    });
    const ready = () => window.dispatchEvent(new CustomEvent('__shell:ready'));
    window.addEventListener('__shell:hello', ready);
    ready();
})();
