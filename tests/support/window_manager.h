/*
 * A real window manager (openbox) on the tests' X server, where the state of a window
 * matters: it is what turns a request for a state into the state. And the wait for a
 * window property to hold what a case expects, on xcb: the property's changes are
 * selected before it is first read, so no change can fall between the read and the wait
 * (xprop -spy reads first and selects after, and a change in between is never reported).
 */
#ifndef QUOR_TESTS_WINDOW_MANAGER_H
#define QUOR_TESTS_WINDOW_MANAGER_H

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quortest {

/* One connection for the waits of a case. */
class x_watch {
public:
    x_watch() : c_(xcb_connect(nullptr, nullptr)) {}
    ~x_watch() { xcb_disconnect(c_); }
    x_watch(const x_watch &) = delete;
    x_watch &operator=(const x_watch &) = delete;

    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }

    /* The property's 32-bit words; *present says whether it is set at all. */
    std::vector<uint32_t> words(xcb_window_t w, xcb_atom_t prop, bool *present)
    {
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::vector<uint32_t> out;
        *present = r && r->type != XCB_ATOM_NONE;
        if (r && r->format == 32) {
            auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return out;
    }

    /* Waits up to timeout_ms until holds(words of prop on w) is true; an unset property
     * never holds. */
    template <class Pred>
    bool wait_for(xcb_window_t w, const char *prop_name, Pred holds, int timeout_ms = 30000)
    {
        xcb_atom_t prop = atom(prop_name);
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            bool present;
            std::vector<uint32_t> v = words(w, prop, &present);
            if (present && holds(v))
                return true;
            while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
                free(e);
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long long left = timeout_ms - ((now.tv_sec - start.tv_sec) * 1000LL +
                                           (now.tv_nsec - start.tv_nsec) / 1000000);
            if (left <= 0 || !ok())
                return false;
            struct pollfd pfd = {xcb_get_file_descriptor(c_), POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left)) == -1 && errno != EINTR)
                return false;
        }
    }

    /* The states a window manager gives: maximized both ways, or Iconic. */
    bool wait_for_state(const std::string &window, bool maximized, int timeout_ms = 30000)
    {
        xcb_window_t w = static_cast<xcb_window_t>(strtoul(window.c_str(), nullptr, 0));
        if (!maximized)
            return wait_for(w, "WM_STATE", [](const std::vector<uint32_t> &v) {
                return !v.empty() && v[0] == 3; /* IconicState */
            }, timeout_ms);
        xcb_atom_t vert = atom("_NET_WM_STATE_MAXIMIZED_VERT"), horz = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        return wait_for(w, "_NET_WM_STATE", [vert, horz](const std::vector<uint32_t> &v) {
            bool has_vert = false, has_horz = false;
            for (uint32_t a : v)
                has_vert = has_vert || a == vert, has_horz = has_horz || a == horz;
            return has_vert && has_horz;
        }, timeout_ms);
    }

    /* Maps a window of its own and waits until the window manager manages it (WM_STATE
     * set). While it waits, a property of the root changes every 100 ms: openbox, fresh
     * from its start, leaves a map request it has already read unanswered until another
     * event reaches it (seen every time: without the nudge the window was not managed in
     * 60 s), so the first window a case opened would wait for some later event. */
    bool manages_a_window(int timeout_ms)
    {
        xcb_window_t root_window = root();
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_window_t w = xcb_generate_id(c_);
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_window, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c_, w);
        xcb_atom_t wm_state = atom("WM_STATE"), nudge = atom("_QUOR_TEST_NUDGE");
        bool managed = false;
        for (uint32_t nudges = 0; nudges * 100 < uint32_t(timeout_ms) && ok(); ++nudges) {
            words(w, wm_state, &managed);
            if (managed)
                break;
            while (xcb_generic_event_t *e = xcb_poll_for_event(c_))
                free(e);
            struct timespec pause = {0, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_window, nudge, XCB_ATOM_CARDINAL,
                                32, 1, &nudges);
        }
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
        return managed;
    }

private:
    xcb_connection_t *c_;
};

/* openbox on the display, with a configuration folder of its own. */
struct window_manager {
    pid_t pid = -1;

    bool start(const std::string &config_home)
    {
        x_watch x;
        if (!x.ok())
            return false;
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
            /* Its themes are the system's: without one it does not start. */
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_DATA_DIRS");
            execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            _exit(127);
        }
        /* It announces itself (_NET_SUPPORTING_WM_CHECK) before it is ready to manage
         * windows; the client list is set once it has taken those already there, and
         * it is ready once it has managed a window of ours. */
        return pid > 0 &&
               x.wait_for(x.root(), "_NET_CLIENT_LIST",
                          [](const std::vector<uint32_t> &) { return true; }, 60000) &&
               x.manages_a_window(60000);
    }

    ~window_manager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }
    }
};

} // namespace quortest

#endif /* QUOR_TESTS_WINDOW_MANAGER_H */
