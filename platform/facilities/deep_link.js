// `__SHELL__.deepLink`: the links of the program's own URL schemes.
(function () {
    'use strict';
    const shell = window.__SHELL__;
    if (!shell || shell.deepLink) return;
    const invoke = shell.core.invoke;
    const cmd = (name) => 'plugin:deep-link|' + name;
    const api = Object.freeze({
        getCurrent: () => invoke(cmd('get_current')),
        isRegistered: (protocol) => invoke(cmd('is_registered'), { protocol }),
        register: (protocol) => invoke(cmd('register'), { protocol }),
        unregister: (protocol) => invoke(cmd('unregister'), { protocol }),
        onOpenUrl: (handler) =>
            shell.event.listen('deep-link://new-url', (event) => handler(event.payload)),
    });
    Object.defineProperty(shell, 'deepLink', { value: api, enumerable: true });
})();
