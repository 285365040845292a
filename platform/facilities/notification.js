// Desktop notifications for pages: the page's web Notification API is replaced by calls of the
// facility's commands, and `__SHELL__.notification` offers the facility's own functions.
// Pages that may not call the commands (refused by the permission tables) see no errors: the
// API simply stays at "default" and shows nothing.
(function () {
    'use strict';
    const shell = window.__SHELL__;
    if (!shell || shell.notification) return;
    const invoke = shell.core.invoke;
    const Channel = shell.core.Channel;
    const cmd = (name) => 'plugin:notification|' + name;
    const ignore = () => {};

    function toPermission(answer) {
        return answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
    }

    async function isPermissionGranted() {
        return invoke(cmd('is_permission_granted'));
    }

    async function requestPermission() {
        return toPermission(await invoke(cmd('request_permission')));
    }

    // A bare text stands for the title.
    function sendNotification(options) {
        const data = typeof options === 'string' ? { title: options } : options;
        return invoke(cmd('notify'), { options: data });
    }

    async function listener(event, handler) {
        const channel = new Channel(handler);
        const id = await invoke(cmd('register_listener'), { event, handler: channel });
        return {
            unregister: () => invoke(cmd('remove_listener'), { event, channelId: id }),
        };
    }

    const api = {
        isPermissionGranted,
        requestPermission,
        sendNotification,
        registerActionTypes: (types) => invoke(cmd('register_action_types'), { types }),
        pending: () => invoke(cmd('get_pending')),
        cancel: (notifications) => invoke(cmd('cancel'), { notifications }),
        cancelAll: () => invoke(cmd('cancel'), { notifications: [] }),
        active: () => invoke(cmd('get_active')),
        removeActive: (notifications) => invoke(cmd('remove_active'), { notifications }),
        removeAllActive: () => invoke(cmd('remove_active'), {}),
        createChannel: (channel) => invoke(cmd('create_channel'), { ...channel }),
        removeChannel: (id) => invoke(cmd('delete_channel'), { id }),
        channels: () => invoke(cmd('list_channels')),
        onNotificationReceived: (handler) => listener('notification', handler),
        onAction: (handler) => listener('actionPerformed', handler),
    };
    Object.freeze(api);
    Object.defineProperty(shell, 'notification', { value: api, enumerable: true });

    // The web Notification API.
    let permission = 'default';

    const NativeTarget = EventTarget;
    class Notification extends NativeTarget {
        #title;
        #options;
        constructor(title, options) {
            if (arguments.length === 0) {
                throw new TypeError("Failed to construct 'Notification': 1 argument required");
            }
            super();
            this.#title = String(title);
            this.#options = options !== null && typeof options === 'object' ? { ...options } : {};
            this.onclick = null;
            this.onshow = null;
            this.onerror = null;
            this.onclose = null;
            invoke(cmd('notify'), { options: { ...this.#options, title: this.#title } }).then(
                () => this.#fire('show'),
                () => this.#fire('error'));
        }
        #fire(type) {
            const event = new Event(type);
            try {
                const handler = this['on' + type];
                if (typeof handler === 'function') handler.call(this, event);
                this.dispatchEvent(event);
            } catch (e) {
                console.error(e);
            }
        }
        get title() { return this.#title; }
        get body() { return this.#options.body === undefined ? '' : String(this.#options.body); }
        get tag() { return this.#options.tag === undefined ? '' : String(this.#options.tag); }
        get icon() { return this.#options.icon === undefined ? '' : String(this.#options.icon); }
        get data() { return this.#options.data === undefined ? null : this.#options.data; }
        get silent() { return this.#options.silent === undefined ? null : !!this.#options.silent; }
        get requireInteraction() { return !!this.#options.requireInteraction; }
        close() {}
        static get permission() { return permission; }
        static get maxActions() { return 0; }
        static requestPermission(callback) {
            const asked = requestPermission().then(
                (answer) => {
                    if (answer === 'granted' || answer === 'denied' || answer === 'default') {
                        permission = answer;
                    }
                    return permission;
                },
                () => permission);
            if (typeof callback === 'function') {
                asked.then((answer) => {
                    try { callback(answer); } catch (e) { console.error(e); }
                });
            }
            return asked;
        }
    }
    Object.defineProperty(window, 'Notification', {
        value: Notification, writable: true, configurable: true, enumerable: false,
    });

    isPermissionGranted().then(
        (granted) => {
            if (granted === true) permission = 'granted';
            else if (granted === false) permission = 'denied';
        },
        ignore);
})();
