// Runs in the framework's own script world, where the message handler lives: no page script
// and no frame can reach it. The address sent along is this document's own, read here, where
// the page cannot change what `location` means.
(function () {
    'use strict';
    const handler = window.webkit.messageHandlers.__shell_ipc__;
    window.addEventListener('__shell:invoke', (e) => {
        const call = e.detail;
        if (typeof call !== 'string') return;
        handler.postMessage(JSON.stringify({ href: location.href, call })).then((reply) => {
            window.dispatchEvent(new CustomEvent('__shell:reply', { detail: reply }));
        }, () => {});
    });
    const ready = () => window.dispatchEvent(new CustomEvent('__shell:ready'));
    window.addEventListener('__shell:hello', ready);
    ready();
})();
