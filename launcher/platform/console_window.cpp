// Console windows for programs on a pseudo-terminal: a VTE terminal (or a plain text view) fed from the
// master.
#include "console_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#ifdef LAUNCHER_HAVE_VTE
#include <vte/vte.h>
#endif

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "shell_process.h"

namespace {
// Gives each program on a pseudo-terminal a window, and ties window, terminal master and main-loop
// watch together in one heap record filed in gConsoles under the pid. Output travels from the
// watch through onOutput and feed into the widget, and also into a copy file if one is open; with
// VTE, typed text goes back to the master. A record lives until reading the master ends or fails,
// and then closeConsole releases everything it owns. No lock guards the map or the widgets, so
// every call belongs on the thread that runs the GTK main loop.
struct Console {
    int pid = 0;
    int master = -1;
    GtkWidget* window = nullptr;
    GtkWidget* term = nullptr;
    guint watch = 0;
    int copyFd = -1;  // see LAUNCHER_CONSOLE_COPY
    bool wantVisible = true;
    bool hasOutput = false;
};

std::map<int, Console*> gConsoles;

void feed(Console* c, const char* data, size_t n) {
#ifdef LAUNCHER_HAVE_VTE
    vte_terminal_feed(VTE_TERMINAL(c->term), data, static_cast<gssize>(n));
#else
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->term));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buf, &end);
    // A pseudo-terminal normally ends lines with "\r\n"; the text view needs only the newline, so
    // carriage returns are dropped.
    std::string text;
    for (size_t i = 0; i < n; ++i)
        if (data[i] != '\r') text += data[i];
    // A GtkTextBuffer accepts only valid UTF-8, while a program may write any bytes; the repaired
    // copy is ours to free.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gtk_text_buffer_insert(buf, &end, valid, -1);
    g_free(valid);
#endif
}

// The watch goes before the descriptor is closed, or the main loop could poll a closed or reused
// number. The pid is still needed for reaping and for the map entry, so the record is deleted
// last.
void closeConsole(Console* c) {
    if (c->watch) g_source_remove(c->watch);
    c->watch = 0;
    if (c->master >= 0) close(c->master);
    c->master = -1;
    if (c->copyFd >= 0) close(c->copyFd);
    c->copyFd = -1;
    gtk_widget_destroy(c->window);
    SHELL_ReapIfExited(c->pid);
    gConsoles.erase(c->pid);
    delete c;
}

gboolean onOutput(gint fd, GIOCondition cond, gpointer data) {
    auto* c = static_cast<Console*>(data);
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    // An interrupted or empty read is not the end of the program; the watch stays and fires again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
    if (n <= 0) {
        // Every holder of the terminal has gone: the program has ended, and so does its console.
        c->watch = 0;
        // The watch id was zeroed first because the return value below already removes the source;
        // closeConsole must not remove it a second time. After this call c is freed.
        closeConsole(c);
        return G_SOURCE_REMOVE;
    }
    feed(c, buf, static_cast<size_t>(n));
    // The copy gets the raw bytes, carriage returns included, and a failed write is ignored so
    // that it cannot disturb the console.
    if (c->copyFd >= 0) (void)!write(c->copyFd, buf, static_cast<size_t>(n));
    if (!c->hasOutput) {
        c->hasOutput = true;
        if (c->wantVisible) gtk_widget_show_all(c->window);
    }
    return G_SOURCE_CONTINUE;
}

#ifdef LAUNCHER_HAVE_VTE
void onCommit(VteTerminal*, gchar* text, guint size, gpointer data) {
    auto* c = static_cast<Console*>(data);
    if (c->master >= 0) (void)!write(c->master, text, size);
}
#endif

// Closing the console asks the program to stop in order, as Ctrl-C does; the console goes when it ends.
gboolean onConsoleDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* c = static_cast<Console*>(data);
    // The signal goes to the whole process group, so children of the program that stayed in its
    // group get it too.
    if (SHELL_IsLive(c->pid)) killpg(c->pid, SIGINT);
    // TRUE stops GTK from destroying the window, which the record still uses until closeConsole
    // runs.
    return TRUE;
}

Console* find(int pid) {
    auto it = gConsoles.find(pid);
    return it == gConsoles.end() ? nullptr : it->second;
}
}  // namespace

// Takes ownership of master, which closeConsole closes later. The window is built but not shown
// here; onOutput shows it with the first bytes unless hidden is set.
void CONSOLE_Attach(int pid, int master, const std::string& title, bool hidden) {
    auto* c = new Console;
    c->pid = pid;
    c->master = master;
    c->wantVisible = !hidden;
    // The end-to-end tests read what the server wrote to its console from this file: a terminal's text
    // cannot be read back from outside the window.
    if (const char* copy = std::getenv("LAUNCHER_CONSOLE_COPY"); copy && *copy)
        c->copyFd = open(copy, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    c->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(c->window), title.c_str());
#ifdef LAUNCHER_HAVE_VTE
    c->term = vte_terminal_new();
    vte_terminal_set_size(VTE_TERMINAL(c->term), 80, 25);
    vte_terminal_set_scrollback_lines(VTE_TERMINAL(c->term), 5000);
    g_signal_connect(c->term, "commit", G_CALLBACK(onCommit), c);
    gtk_container_add(GTK_CONTAINER(c->window), c->term);
#else
    c->term = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(c->term), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(c->term), TRUE);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), c->term);
    gtk_container_add(GTK_CONTAINER(c->window), scroll);
    gtk_window_set_default_size(GTK_WINDOW(c->window), 640, 400);
#endif
    g_signal_connect(c->window, "delete-event", G_CALLBACK(onConsoleDelete), c);
    // Hang-up and error are watched besides input, so the end of a silent program also reaches
    // onOutput.
    c->watch = g_unix_fd_add(master, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onOutput, c);
    gConsoles[pid] = c;
}

bool CONSOLE_Show(int pid) {
    Console* c = find(pid);
    if (!c) return false;
    c->wantVisible = true;
    gtk_widget_show_all(c->window);
    gtk_window_present(GTK_WINDOW(c->window));
    return true;
}

bool CONSOLE_Hide(int pid) {
    Console* c = find(pid);
    if (!c) return false;
    // Clearing the wish as well keeps the first output from opening a window that was hidden
    // before it.
    c->wantVisible = false;
    gtk_widget_hide(c->window);
    return true;
}

int CONSOLE_OpenCount() {
    return static_cast<int>(gConsoles.size());
}
