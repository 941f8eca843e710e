/*
 * quor-window-state: gives a program's first new top-level window the show state it was
 * started with, through the window manager, as a start with a show state does on the
 * platform. elvet starts it detached (a session of its own, /dev/null for its standard
 * handles, nothing else of the caller's) and never waits for it.
 *
 *   quor-window-state maximized|minimized pid PID [--end-with=FD] [--report=FD]
 *   quor-window-state maximized|minimized title TITLE [--end-with=FD] [--report=FD]
 *
 * pid: the window's client is the program or a process of its session or one of its
 * descendants (many programs open their window from a child). The client's process comes
 * from the X server's X-Resource extension (the local client pid, which every local
 * client has), else from _NET_WM_PID, which many programs never set (Xt programs such as
 * xlogo do not). title: the window whose name is TITLE, or TITLE and the terminal's own
 * name after a dash (a terminal's window may belong to a server of the terminal's, not
 * to the process that was started).
 *
 * The request goes to the window manager once it manages the window (WM_STATE is set):
 * maximized by _NET_WM_STATE (_MAXIMIZED_VERT and _HORZ), minimized by WM_CHANGE_STATE
 * with IconicState (ICCCM). Earlier, a window manager takes neither: the first is for
 * mapped windows, the second for windows that are not withdrawn.
 *
 * It ends when it has asked (and seen the state taken, or waited 5 seconds for it), when
 * the process behind --end-with (a pidfd) ends, or after 30 seconds. Without a window
 * manager (_NET_SUPPORTING_WM_CHECK missing) or an X display there is nothing to ask: it
 * says so on --report (one line, then the descriptor is closed, whatever comes later:
 * "watching", "no window manager", "no X display") and ends.
 */
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <unistd.h>

namespace {

/* The record that names a client and what is asked of it, taken from the X-Resource
 * query's own parameter, so this file needs no second name for it. */
template <class> struct client_id_record;
template <class R, class C, class N, class P> struct client_id_record<R (*)(C, N, P)> {
    using type = std::remove_const_t<std::remove_pointer_t<P>>;
};
using client_id = client_id_record<decltype(&xcb_res_query_client_ids)>::type;

constexpr int time_limit_ms = 30000;
constexpr int confirm_limit_ms = 5000;

enum class wanted_state { maximized, minimized };

struct options {
    wanted_state state = wanted_state::maximized;
    bool by_title = false;
    pid_t pid = -1;
    std::string title;
    int end_with = -1;
    int report = -1;
};

int report_fd = -1;

void report(const char *line)
{
    if (report_fd < 0)
        return;
    std::string text = std::string(line) + "\n";
    ssize_t n;
    do
        n = write(report_fd, text.data(), text.size());
    while (n == -1 && errno == EINTR);
    close(report_fd);
    report_fd = -1;
}

bool parse(int argc, char **argv, options &o)
{
    if (argc < 4)
        return false;
    if (strcmp(argv[1], "maximized") == 0)
        o.state = wanted_state::maximized;
    else if (strcmp(argv[1], "minimized") == 0)
        o.state = wanted_state::minimized;
    else
        return false;
    if (strcmp(argv[2], "pid") == 0) {
        char *end;
        long pid = strtol(argv[3], &end, 10);
        if (*end || pid <= 0)
            return false;
        o.pid = static_cast<pid_t>(pid);
    } else if (strcmp(argv[2], "title") == 0) {
        o.by_title = true;
        o.title = argv[3];
    } else {
        return false;
    }
    for (int i = 4; i < argc; ++i) {
        int *fd = strncmp(argv[i], "--end-with=", 11) == 0 ? &o.end_with
                  : strncmp(argv[i], "--report=", 9) == 0  ? &o.report
                                                           : nullptr;
        if (!fd)
            return false;
        *fd = atoi(strchr(argv[i], '=') + 1);
        if (*fd < 0 || fcntl(*fd, F_GETFD) == -1)
            return false;
    }
    return true;
}

long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* The parent and session of a process, from /proc; FALSE when it is gone. */
bool process_links(pid_t pid, pid_t *parent, pid_t *session)
{
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    /* The command name may hold anything, ')' too: the fields follow the last one. */
    char *close_paren = strrchr(buf, ')');
    int ppid, pgrp, sid;
    char state;
    if (!close_paren || sscanf(close_paren + 1, " %c %d %d %d", &state, &ppid, &pgrp, &sid) != 4)
        return false;
    *parent = ppid;
    *session = sid;
    return true;
}

/* The program itself, a process of the session it leads, or a descendant of it. */
bool belongs_to(pid_t client, pid_t program)
{
    if (client <= 0)
        return false;
    if (client == program)
        return true;
    pid_t parent, session, program_parent, program_session;
    if (!process_links(client, &parent, &session))
        return false;
    if (process_links(program, &program_parent, &program_session) && program_session == program &&
        session == program)
        return true;
    for (int depth = 0; depth < 64 && parent > 1; ++depth) {
        if (parent == program)
            return true;
        if (!process_links(parent, &parent, &session))
            return false;
    }
    return false;
}

struct x_session {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    bool xres = false;
    xcb_atom_t wm_check = 0, net_wm_state = 0, max_vert = 0, max_horz = 0, change_state = 0,
               wm_state = 0, net_wm_pid = 0, net_wm_name = 0;

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    /* The property's 32-bit words (at most `max`), or its bytes for text. */
    std::string property(xcb_window_t w, xcb_atom_t prop, uint32_t max_longs = 64)
    {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, max_longs), nullptr);
        std::string value;
        if (r && r->type != XCB_ATOM_NONE) {
            int len = xcb_get_property_value_length(r);
            if (len > 0)
                value.assign(static_cast<const char *>(xcb_get_property_value(r)), size_t(len));
        }
        free(r);
        return value;
    }

    uint32_t first_word(xcb_window_t w, xcb_atom_t prop, bool *present)
    {
        std::string v = property(w, prop, 1);
        *present = v.size() >= 4;
        uint32_t word = 0;
        if (*present)
            memcpy(&word, v.data(), 4);
        return word;
    }

    /* A window manager announces itself with a window that names itself. */
    bool has_window_manager()
    {
        bool present;
        uint32_t check = first_word(root, wm_check, &present);
        if (!present)
            return false;
        uint32_t again = first_word(check, wm_check, &present);
        return present && again == check;
    }

    pid_t client_pid(xcb_window_t w)
    {
        if (xres) {
            client_id wanted = {w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            xcb_res_query_client_ids_reply_t *r = xcb_res_query_client_ids_reply(
                c, xcb_res_query_client_ids(c, 1, &wanted), nullptr);
            pid_t pid = -1;
            if (r) {
                xcb_res_client_id_value_iterator_t it =
                    xcb_res_query_client_ids_ids_iterator(r);
                for (; it.rem; xcb_res_client_id_value_next(&it)) {
                    const auto &[client_id, value_length] = *it.data; /* what the value is for */
                    (void)value_length;
                    if ((client_id.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        xcb_res_client_id_value_value_length(it.data) >= 1)
                        pid = pid_t(*xcb_res_client_id_value_value(it.data));
                }
                free(r);
            }
            if (pid > 0)
                return pid;
        }
        bool present;
        uint32_t pid = first_word(w, net_wm_pid, &present);
        return present ? pid_t(pid) : -1;
    }

    /* The window's name is the title, or the title and the terminal's own name after a
     * dash ("title — Konsole"), in either of its two name properties. */
    bool titled(xcb_window_t w, const std::string &title)
    {
        for (xcb_atom_t prop : {net_wm_name, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            std::string name = property(w, prop, 1024);
            if (name == title)
                return true;
            if (name.size() > title.size() && name.compare(0, title.size(), title) == 0) {
                std::string rest = name.substr(title.size());
                if (rest.rfind(" \xe2\x80\x94 ", 0) == 0 || rest.rfind(" - ", 0) == 0)
                    return true;
            }
        }
        return false;
    }

    void watch(xcb_window_t w)
    {
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    }

    void send_to_root(xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2)
    {
        xcb_client_message_event_t ev;
        memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = type;
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        ev.data.data32[3] = 1; /* the request comes from an application */
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
        xcb_flush(c);
    }
};

/* What is known of a window that may be the one. */
struct candidate {
    bool ours = false;      /* its client (or its title) is the one looked for */
    bool decided = false;   /* ours is final (the pid never changes) */
};

struct watcher {
    const options &o;
    x_session &x;
    std::map<xcb_window_t, candidate> windows;
    xcb_window_t chosen = 0;
    long long asked_at = -1;

    void look_at(xcb_window_t w, candidate &c)
    {
        if (!c.decided) {
            if (o.by_title) {
                c.ours = x.titled(w, o.title);
            } else {
                pid_t pid = x.client_pid(w);
                if (pid > 0) {
                    c.ours = belongs_to(pid, o.pid);
                    c.decided = true;
                }
            }
        }
        if (c.ours && !chosen && managed(w))
            ask(w);
    }

    bool managed(xcb_window_t w)
    {
        bool present;
        uint32_t state = x.first_word(w, x.wm_state, &present);
        return present && (state == 1 || state == 3);
    }

    void ask(xcb_window_t w)
    {
        chosen = w;
        asked_at = now_ms();
        if (o.state == wanted_state::maximized)
            x.send_to_root(w, x.net_wm_state, 1 /* add */, x.max_vert, x.max_horz);
        else
            x.send_to_root(w, x.change_state, 3 /* IconicState */, 0, 0);
    }

    /* Has the window manager done it? */
    bool taken()
    {
        if (o.state == wanted_state::minimized) {
            bool present;
            return x.first_word(chosen, x.wm_state, &present) == 3 && present;
        }
        std::string words = x.property(chosen, x.net_wm_state);
        bool vert = false, horz = false;
        for (size_t i = 0; i + 4 <= words.size(); i += 4) {
            uint32_t a;
            memcpy(&a, words.data() + i, 4);
            vert = vert || a == x.max_vert;
            horz = horz || a == x.max_horz;
        }
        return vert && horz;
    }

    void new_window(xcb_window_t w)
    {
        if (windows.count(w))
            return;
        x.watch(w);
        look_at(w, windows[w]);
    }

    /* Returns FALSE once there is nothing more to do. */
    bool event(xcb_generic_event_t *e)
    {
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto *ev = reinterpret_cast<xcb_create_notify_event_t *>(e);
            if (ev->parent == x.root && !ev->override_redirect)
                new_window(ev->window);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            windows.erase(reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window);
            break;
        case XCB_MAP_NOTIFY: {
            auto *ev = reinterpret_cast<xcb_map_notify_event_t *>(e);
            auto it = windows.find(ev->window);
            if (it != windows.end())
                look_at(ev->window, it->second);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto *ev = reinterpret_cast<xcb_property_notify_event_t *>(e);
            if (chosen && ev->window == chosen)
                return !taken();
            auto it = windows.find(ev->window);
            if (it != windows.end() && (ev->atom == x.wm_state || ev->atom == x.net_wm_pid ||
                                        ev->atom == XCB_ATOM_WM_NAME || ev->atom == x.net_wm_name))
                look_at(ev->window, it->second);
            break;
        }
        default:
            break;
        }
        return !(chosen && taken());
    }
};

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    options o;
    if (!parse(argc, argv, o)) {
        fprintf(stderr, "usage: %s maximized|minimized pid PID|title TITLE "
                        "[--end-with=FD] [--report=FD]\n", argv[0]);
        return 2;
    }
    report_fd = o.report;
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        report("no X display");
        return 0;
    }
    x_session x;
    x.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.c)) {
        report("cannot open the X display");
        return 1;
    }
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    x.wm_check = x.atom("_NET_SUPPORTING_WM_CHECK");
    x.net_wm_state = x.atom("_NET_WM_STATE");
    x.max_vert = x.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    x.max_horz = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    x.change_state = x.atom("WM_CHANGE_STATE");
    x.wm_state = x.atom("WM_STATE");
    x.net_wm_pid = x.atom("_NET_WM_PID");
    x.net_wm_name = x.atom("_NET_WM_NAME");
    if (!x.has_window_manager()) {
        report("no window manager");
        xcb_disconnect(x.c);
        return 0;
    }
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(x.c, &xcb_res_id);
    if (res && res->present) {
        xcb_res_query_version_reply_t *v =
            xcb_res_query_version_reply(x.c, xcb_res_query_version(x.c, 1, 2), nullptr);
        x.xres = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
        free(v);
    }

    /* Watch the root first, then look at what is there already: a window made in
     * between is seen one way or the other. */
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
    watcher w{o, x, {}, 0, -1};
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr);
    report("watching");
    if (tree) {
        xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !w.chosen; ++i) {
            /* A managed client sits in its frame: look one level down too. */
            w.new_window(children[i]);
            xcb_query_tree_reply_t *sub =
                xcb_query_tree_reply(x.c, xcb_query_tree(x.c, children[i]), nullptr);
            if (sub) {
                xcb_window_t *inner = xcb_query_tree_children(sub);
                for (int k = 0; k < xcb_query_tree_children_length(sub) && !w.chosen; ++k)
                    w.new_window(inner[k]);
                free(sub);
            }
        }
        free(tree);
    }
    xcb_flush(x.c);

    /* Events are taken from xcb's queue before each wait: the replies read above (and in
     * each handler) bring in events that the socket no longer shows. */
    const long long deadline = now_ms() + time_limit_ms;
    bool more = !(w.chosen && w.taken());
    while (more) {
        while (more) {
            xcb_generic_event_t *e = xcb_poll_for_event(x.c);
            if (!e)
                break;
            more = w.event(e);
            free(e);
        }
        if (!more || xcb_connection_has_error(x.c))
            break;
        xcb_flush(x.c);
        long long now = now_ms();
        long long limit = w.chosen ? std::min(deadline, w.asked_at + confirm_limit_ms) : deadline;
        if (now >= limit)
            break;
        struct pollfd fds[2] = {{xcb_get_file_descriptor(x.c), POLLIN, 0}, {o.end_with, POLLIN, 0}};
        int r = poll(fds, o.end_with >= 0 ? 2 : 1, int(limit - now));
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && o.end_with >= 0 && fds[1].revents)
            break; /* the program has ended */
    }
    xcb_disconnect(x.c);
    return 0;
}
