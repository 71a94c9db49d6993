// The launcher's window kit on GTK 3 + WebKitGTK: page window, "this://app/" scheme, native calls with reply.
#include "window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "console_window.h"
#include "kit_api.h"
#include "kit_modules.h"
#include "launcher_text.h"
#include "sar_archive.h"

// Shows an HTML page in a GTK window and lets its scripts call native functions. KIT_CreateWindow
// connects the signals, KIT_LoadUrl injects the globals and kit script, and onSchemeRequest serves
// page files from gArchive. A script message goes through onScriptMessage to an export in
// gContext; the answer returns through KIT_ReplyJson or, later, through KIT_Defer and
// KIT_Complete. Each load start replaces gContext and raises its serial, which cuts off late
// answers to an earlier page. Debug mode must be set before the window is created, and the archive
// and globals before KIT_LoadUrl.
void KIT_DefineSysModule(ScriptContext& ctx);  // sys_module.cpp

// Signal handlers and timers hold this struct as a raw pointer, so destroyWindow leaves it
// allocated and sets a flag that late callbacks test.
struct KitWindow {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    unsigned flags = 0;
    // A wish, not a state: showWindow acts on it once the page has reported its attributes,
    // failed, or finished loading.
    bool wantShown = false;
    bool shown = false;
    // Set by the first close request; the widgets still exist until destroyed is set as well.
    bool closing = false;
    bool destroyed = false;
    std::string media;
};

// Lives on the stack of onScriptMessage for one call. Work that outlasts the call must take what
// it needs through KIT_Defer instead of keeping a pointer to this.
struct KitCall {
    WebKitScriptMessageReply* reply = nullptr;
    JSCValue* args = nullptr;
    JSCContext* jsc = nullptr;
    uint64_t serial = 0;
    KitWindow* window = nullptr;
    // True once a reply was sent or deferred; it keeps a call from being answered twice.
    bool answered = false;
};

// Owns one reference to the reply and one to the context; KIT_Complete releases both and deletes
// the struct.
struct KitDeferred {
    WebKitScriptMessageReply* reply;
    JSCContext* jsc;
    uint64_t serial;
};

namespace {
SarArchive gArchive;
bool gDebug = false;
KitWindow* gMain = nullptr;
ScriptContext gContext;
// Grows with each new context, so a number is not used again and an old call can be told from a
// current one.
uint64_t gSerial = 0;
std::vector<std::pair<std::string, std::string>> gGlobals;  // name, JSON value
bool gSchemeRegistered = false;

// Picks the type by a case-sensitive suffix. The name must be longer than the suffix, so a file
// called just ".js" falls through to the generic type.
const char* mimeOf(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".htm", "text/html"},        {".html", "text/html"},     {".css", "text/css"},
        {".mjs", "text/javascript"},  {".js", "text/javascript"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".gif", "image/gif"},      {".svg", "image/svg+xml"},
        {".json", "application/json"}};
    for (auto& [ext, mime] : types)
        if (path.size() > strlen(ext) && path.compare(path.size() - strlen(ext), std::string::npos, ext) == 0)
            return mime;
    return "application/octet-stream";
}

// The archive path of a "this://app/..." address: query and fragment cut, escapes decoded.
bool archivePath(const char* uri, std::string* path) {
    static const std::string prefix = "this://app/";
    std::string u = uri ? uri : "";
    if (u.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = u.substr(prefix.size());
    if (rest.compare(0, 2, "//") == 0) rest = rest.substr(2);
    // Cut before decoding, so an escaped "?" stays part of the name: "a%3Fb.htm?x=1" becomes
    // "a?b.htm".
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos) rest.resize(cut);
    // Gives null for a malformed escape or an escaped NUL, and the address then counts as not
    // found.
    char* decoded = g_uri_unescape_string(rest.c_str(), nullptr);
    if (!decoded) return false;
    *path = decoded;
    g_free(decoded);
    return true;
}

// Judges the address the view has now, at the time of each native call; file pages count only in
// debug mode.
bool pageIsTrusted(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    if (g_str_has_prefix(uri, "this://app/")) return true;
    return gDebug && g_str_has_prefix(uri, "file://");
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    std::string body;
    bool found = false;
    if (archivePath(uri, &path)) {
        static const std::string native = "@native/";
        // The prefix and suffix cannot overlap, so the length below cannot go negative:
        // "@native/sys.mjs" has 15 characters, less 8 and 4 leaves the 3 of "sys".
        if (path.compare(0, native.size(), native) == 0 && g_str_has_suffix(path.c_str(), ".mjs")) {
            std::string module = path.substr(native.size(), path.size() - native.size() - 4);
            body = KIT_ModuleSource(gContext, module);
            found = !body.empty();
        } else {
            std::vector<uint8_t> data;
            // An empty file is treated like a missing one, as is a module without source above.
            found = gArchive.read(path, data) && !data.empty();
            body.assign(data.begin(), data.end());
        }
    }
    if (!found) {
        KIT_DebugLine(1, 0, std::string("resource not found: ") + (uri ? uri : ""));
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    gsize len = body.size();
    // The stream is read after this function has returned and body is gone, so it gets its own
    // copy, which it frees with g_free.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), len), len, g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
    webkit_uri_scheme_response_set_content_type(response, mimeOf(path));
    // Pages loaded from files in debug mode import the kit's modules from here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    // The response takes over the headers, which is why they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

std::string userScriptSource() {
    std::string src;
    // The assignments keep the order in which they were set, so the last one wins for a repeated
    // name. A bool gives a line like "globalThis.name = true;", so the name must be a valid
    // property name.
    for (auto& [name, json] : gGlobals) src += "globalThis." + name + " = " + json + ";\n";
    std::vector<uint8_t> kit;
    gArchive.read("@kit/kit.js", kit);
    // The kit script comes after the globals so that it can already read them when it runs.
    src.append(kit.begin(), kit.end());
    return src;
}

void installUserScript(KitWindow* w) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(w->view);
    // Without this a second KIT_LoadUrl would leave the old script in place and the kit would run
    // twice in the page.
    webkit_user_content_manager_remove_all_scripts(ucm);
    std::string src = userScriptSource();
    WebKitUserScript* script =
        webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

// Several paths lead here: the page's root call, the timer after loading, and the failure
// handlers. The first one that finds the window wanted shows it, and the later ones do nothing.
void showWindow(KitWindow* w) {
    if (w->destroyed || w->shown || !w->wantShown) return;
    w->shown = true;
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
}

void destroyWindow(KitWindow* w) {
    if (w->destroyed) return;
    // Set before the widget goes, so that anything run by its destruction already sees the window
    // as gone.
    w->destroyed = true;
    bool main = w->flags & KIT_WINDOW_MAIN;
    gtk_widget_destroy(w->window);
    // Ends gtk_main, so KIT_AppLoop returns.
    if (main) gtk_main_quit();
}

// The page's return value is dropped, so a page can delay the close but not refuse it. A script
// error is logged and the window closes all the same.
void onCloseAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* err = nullptr;
    JSCValue* v =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err);
    if (v) g_object_unref(v);
    if (err) {
        KIT_DebugLine(2, 3, std::string("closerequest: ") + err->message);
        g_error_free(err);
    }
    destroyWindow(static_cast<KitWindow*>(data));
}

// The page hears "closerequest" and its pending native calls finish before the window goes; the close
// is not held up for longer than a few seconds.
void requestClose(KitWindow* w, int reason) {
    // A second click on the close button while the page is still answering must not send a second
    // "closerequest".
    if (w->closing || w->destroyed) return;
    w->closing = true;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    // The key becomes the name of the script function's parameter, so it has to match "reason" in
    // the source below.
    g_variant_dict_insert(&dict, "reason", "i", reason);
    webkit_web_view_call_async_javascript_function(
        w->view, "return globalThis.__kit ? await globalThis.__kit.closeRequest(reason) : true;", -1,
        g_variant_dict_end(&dict), nullptr, nullptr, nullptr, onCloseAnswered, w);
    // Whichever comes first, this timer or the page's answer, destroys the window; the other finds
    // destroyed set and does nothing.
    g_timeout_add(
        4000,
        +[](gpointer data) -> gboolean {
            destroyWindow(static_cast<KitWindow*>(data));
            return G_SOURCE_REMOVE;
        },
        w);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    requestClose(static_cast<KitWindow*>(data), 0);
    // TRUE stops GTK from destroying the window itself, which would cut the page off before it has
    // answered.
    return TRUE;
}

int pixels(const std::string& v, int fallback) {
    if (v.empty()) return fallback;
    int n = LAUNCHER_TextToInt(v.c_str(), fallback);
    // Accepts 1 to 9999; 0, negative numbers and 10000 give the fallback.
    return n > 0 && n < 10000 ? n : fallback;
}

void setIcon(KitWindow* w, const std::string& url) {
    std::string path;
    std::vector<uint8_t> data;
    if (archivePath(url.c_str(), &path)) {
        // An icon missing from the archive leaves the current icon alone.
        if (!gArchive.read(path, data)) return;
    } else if (g_str_has_prefix(url.c_str(), "file://")) {
        GFile* f = g_file_new_for_uri(url.c_str());
        char* contents = nullptr;
        gsize len = 0;
        if (g_file_load_contents(f, nullptr, &contents, &len, nullptr, nullptr))
            data.assign(contents, contents + len);
        // contents is still null when loading failed, which g_free accepts.
        g_free(contents);
        g_object_unref(f);
    }
    if (data.empty()) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The pixbuf belongs to the loader; the window takes its own reference before the loader
        // is released.
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(GTK_WINDOW(w->window), pb);
    } else {
        // A loader has to be closed before its last reference goes, even after a failed write.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// ---- the kit's own native module: document-parsed, window roles, links, debug output ----
void kitRoot(KitCall& call) {
    KitWindow* w = call.window;
    std::map<std::string, std::string> attrs;
    JSCValue* obj = jsc_value_object_get_property_at_index(call.args, 0);
    if (jsc_value_is_object(obj)) {
        gchar** names = jsc_value_object_enumerate_properties(obj);
        for (gchar** n = names; n && *n; ++n) {
            JSCValue* v = jsc_value_object_get_property(obj, *n);
            char* s = jsc_value_to_string(v);
            // Each value is stored as text, so a number 320 arrives as "320".
            attrs[*n] = s ? s : "";
            g_free(s);
            g_object_unref(v);
        }
        g_strfreev(names);
    }
    g_object_unref(obj);
    std::string title = KIT_ArgString(call, 1);
    HELEMENT root = KIT_ElementCreate(std::move(attrs));
    {
        // The inner block ends the holder before the element is released at the bottom.
        ElementHolder holder(root);
        std::string v, state;
        holder.attribute("window-state", &state);
        int width = 0, height = 0;
        if (holder.attribute("window-width", &v)) width = pixels(v, 0);
        if (holder.attribute("window-height", &v)) height = pixels(v, 0);
        // Both sizes are needed; one alone changes nothing. The size is asked of the view, not the
        // window, so it measures the page without the frame.
        if (width > 0 && height > 0) gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
        if (holder.attribute("window-resizable", &v))
            gtk_window_set_resizable(GTK_WINDOW(w->window), v != "false");
        if (holder.attribute("window-frame", &v))
            gtk_window_set_decorated(GTK_WINDOW(w->window),
                                     !(v == "transparent" || v == "solid" || v == "none"));
        if (holder.attribute("window-icon", &v)) setIcon(w, v);
        if (!title.empty()) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
        // Also holds back the timer in onLoadChanged, which would otherwise show the window half a
        // second after loading.
        if (state == "hidden") w->wantShown = false;
        // Called after size, frame, icon and title are set, so the window first appears in its
        // final form.
        showWindow(w);
        if (state == "maximized")
            gtk_window_maximize(GTK_WINDOW(w->window));
        else if (state == "minimized")
            gtk_window_iconify(GTK_WINDOW(w->window));
        else if (state == "full-screen")
            gtk_window_fullscreen(GTK_WINDOW(w->window));
    }
    LAUNCHER_KitApi()->Element_UnuseElement(root);
    KIT_ReplyJson(call, "null");
}

void kitClose(KitCall& call) {
    // Answered first, because the close waits for the page's pending native calls and this call
    // would be one of them.
    KIT_ReplyJson(call, "null");
    requestClose(call.window, KIT_ArgInt(call, 0));
}

void kitDrag(KitCall& call) {
    KitWindow* w = call.window;
    // The arguments are the pointer's position on the screen, and 1 is the left mouse button.
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, KIT_ArgInt(call, 0), KIT_ArgInt(call, 1),
                               GDK_CURRENT_TIME);
    KIT_ReplyJson(call, "null");
}

// Links with the target "@system" open in the desktop's browser; only web and mail addresses.
void kitOpen(KitCall& call) {
    std::string url = KIT_ArgString(call, 0);
    bool ok = g_str_has_prefix(url.c_str(), "https://") || g_str_has_prefix(url.c_str(), "http://") ||
              g_str_has_prefix(url.c_str(), "mailto:");
    // Any other scheme is not opened, and the page gets false.
    if (ok) gtk_show_uri_on_window(GTK_WINDOW(call.window->window), url.c_str(), GDK_CURRENT_TIME, nullptr);
    KIT_ReplyJson(call, ok ? "true" : "false");
}

void kitLog(KitCall& call) {
    KIT_DebugLine(KIT_ArgInt(call, 0), 3, KIT_ArgString(call, 1));
    KIT_ReplyJson(call, "null");
}

// Gives each page load fresh modules, so nothing a previous page left in the context reaches the
// next one.
void newScriptContext() {
    gContext = ScriptContext{};
    // Counted up first, so the first page gets 1.
    gContext.serial = ++gSerial;
    KIT_DefineModule(gContext, "@kit",
                     {{"root", 2, kitRoot},
                      {"close", 1, kitClose},
                      {"drag", 2, kitDrag},
                      {"open", 1, kitOpen},
                      {"log", 2, kitLog}},
                     false);
    KIT_DefineSysModule(gContext);
    // Runs last, when the kit's and the system modules are already defined.
    if (LAUNCHER_ModuleHookInstalled()) LAUNCHER_RunModuleInits(gContext);
}

// Handles a message of the form {m: module, f: function, a: arguments}. For example m "@kit", f
// "log", a [0, "hi"] ends in kitLog. Returning TRUE tells WebKit that the reply is taken care of
// here.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* w = static_cast<KitWindow*>(data);
    if (!pageIsTrusted(w->view) || !jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "native calls are not open to this page");
        return TRUE;
    }
    JSCValue* m = jsc_value_object_get_property(message, "m");
    JSCValue* f = jsc_value_object_get_property(message, "f");
    char* ms = jsc_value_to_string(m);
    char* fs = jsc_value_to_string(f);
    const KitExport* fn = KIT_FindExport(gContext, ms ? ms : "", fs ? fs : "");
    if (!fn) {
        std::string err = std::string("no native function ") + (ms ? ms : "") + "." + (fs ? fs : "");
        webkit_script_message_reply_return_error_message(reply, err.c_str());
    } else {
        KitCall call;
        call.reply = reply;
        call.args = jsc_value_object_get_property(message, "a");
        // Borrowed like the reply, so both are good for this call only unless KIT_Defer takes
        // references.
        call.jsc = jsc_value_get_context(message);
        call.serial = gContext.serial;
        call.window = w;
        fn->fn(call);
        // A function that neither replied nor deferred still settles the page's promise, with
        // null.
        if (!call.answered) KIT_ReplyJson(call, "null");
        g_object_unref(call.args);
    }
    g_free(ms);
    g_free(fs);
    g_object_unref(m);
    g_object_unref(f);
    return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<KitWindow*>(data);
    // Done at the start of the load, before the new page's scripts can make their first call.
    if (event == WEBKIT_LOAD_STARTED) newScriptContext();
    // A page without window attributes still shows once it has loaded.
    if (event == WEBKIT_LOAD_FINISHED)
        g_timeout_add(
            500,
            +[](gpointer p) -> gboolean {
                showWindow(static_cast<KitWindow*>(p));
                return G_SOURCE_REMOVE;
            },
            w);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    KIT_DebugLine(2, 0,
                  std::string("cannot load ") + (uri ? uri : "") + ": " + (error ? error->message : ""));
    showWindow(static_cast<KitWindow*>(data));
    // FALSE lets WebKit go on to show its own error page in the window just shown.
    return FALSE;
}

// A page that dies before its root call would otherwise leave the launcher running without a
// visible window.
void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    KIT_DebugLine(2, 0, "the page's web process ended");
    showWindow(static_cast<KitWindow*>(data));
}

// The window only ever shows the launcher's own pages; web addresses go to the desktop's browser.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool own = uri && (g_str_has_prefix(uri, "this://app/") || (gDebug && g_str_has_prefix(uri, "file://")) ||
                       g_str_equal(uri, "about:blank"));
    // One of the kit's own addresses that asks for a new window fails this test and is dropped
    // below, so no second window opens.
    if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://")))
        gtk_show_uri_on_window(GTK_WINDOW(static_cast<KitWindow*>(data)->window), uri, GDK_CURRENT_TIME,
                               nullptr);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return !gDebug;  // the inspector's menu only in debug mode
}
}  // namespace

// ---- calls from page scripts ----
size_t KIT_ArgCount(KitCall& call) {
    JSCValue* len = jsc_value_object_get_property(call.args, "length");
    size_t n = jsc_value_is_number(len) ? static_cast<size_t>(jsc_value_to_int32(len)) : 0;
    g_object_unref(len);
    return n;
}

// Null means the index is past the end. Otherwise the caller owns the value and must release it.
static JSCValue* argAt(KitCall& call, size_t i) {
    if (i >= KIT_ArgCount(call)) return nullptr;
    return jsc_value_object_get_property_at_index(call.args, static_cast<guint>(i));
}

std::string KIT_ArgString(KitCall& call, size_t i) {
    JSCValue* v = argAt(call, i);
    if (!v) return {};
    std::string out;
    // A missing or undefined argument gives an empty string, while a script null gives the text
    // "null".
    if (!jsc_value_is_undefined(v)) {
        char* s = jsc_value_to_string(v);
        // The conversion itself can throw in script, for instance on an object without toString;
        // then there is no text.
        out = s ? s : "[object]";
        g_free(s);
    }
    g_object_unref(v);
    return out;
}

int KIT_ArgInt(KitCall& call, size_t i) {
    JSCValue* v = argAt(call, i);
    if (!v) return 0;
    int out = 0;
    if (jsc_value_is_number(v)) {
        double d = std::trunc(jsc_value_to_double(v));
        // Clamped before the cast, as casting an out-of-range double is undefined: 2.9 gives 2,
        // -2.9 gives -2, 1e12 gives 2147483647 and NaN gives 0.
        out = std::isnan(d) ? 0 : d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int>(d);
    } else if (jsc_value_is_boolean(v)) {
        out = jsc_value_to_boolean(v) ? 1 : 0;
    } else if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        out = LAUNCHER_TextToInt(s, 0);
        g_free(s);
    }
    g_object_unref(v);
    return out;
}

// Follows script truthiness, so the string "false" is true, while "", 0 and null are false.
bool KIT_ArgBool(KitCall& call, size_t i) {
    JSCValue* v = argAt(call, i);
    if (!v) return false;
    bool out = jsc_value_to_boolean(v);
    g_object_unref(v);
    return out;
}

// Takes an array or one string of words. Array items are kept even when empty; a string is split
// at blanks and tabs without empty parts, so "a  b" gives "a" and "b".
std::vector<std::string> KIT_ArgList(KitCall& call, size_t i) {
    std::vector<std::string> out;
    JSCValue* v = argAt(call, i);
    if (!v) return out;
    if (jsc_value_is_array(v)) {
        JSCValue* len = jsc_value_object_get_property(v, "length");
        int n = jsc_value_to_int32(len);
        g_object_unref(len);
        for (int k = 0; k < n; ++k) {
            JSCValue* item = jsc_value_object_get_property_at_index(v, static_cast<guint>(k));
            char* s = jsc_value_to_string(item);
            out.emplace_back(s ? s : "");
            g_free(s);
            g_object_unref(item);
        }
    } else if (!jsc_value_is_undefined(v) && !jsc_value_is_null(v)) {
        char* s = jsc_value_to_string(v);
        gchar** parts = g_strsplit_set(s ? s : "", " \t", -1);
        for (gchar** p = parts; p && *p; ++p)
            if (**p) out.emplace_back(*p);
        g_strfreev(parts);
        g_free(s);
    }
    g_object_unref(v);
    return out;
}

std::string KIT_ArgBytes(KitCall& call, size_t i) {
    return KIT_ArgString(call, i);
}

static void replyValue(WebKitScriptMessageReply* reply, JSCContext* jsc, const std::string& json) {
    // Null when the text is not valid JSON; the page then gets an error instead of waiting
    // forever.
    JSCValue* v = jsc_value_new_from_json(jsc, json.c_str());
    if (v) {
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    } else {
        webkit_script_message_reply_return_error_message(reply, "the native result could not be converted");
    }
}

void KIT_ReplyJson(KitCall& call, const std::string& json) {
    if (call.answered) return;
    call.answered = true;
    replyValue(call.reply, call.jsc, json);
}

void KIT_ReplyError(KitCall& call, const std::string& message) {
    if (call.answered) return;
    call.answered = true;
    webkit_script_message_reply_return_error_message(call.reply, message.c_str());
}

bool KIT_CallIsCurrent(KitCall& call) {
    return call.serial == gContext.serial;
}

KitDeferred* KIT_Defer(KitCall& call) {
    // Keeps onScriptMessage from sending its fallback null while the work is still running.
    call.answered = true;
    // onScriptMessage's borrowed pointers end with the call, so the deferred answer needs
    // references of its own.
    webkit_script_message_reply_ref(call.reply);
    g_object_ref(call.jsc);
    return new KitDeferred{call.reply, call.jsc, call.serial};
}

// Takes over the deferred call, so it must be called once for each KIT_Defer. A worker may call
// it, because the reply is made on the main context, where WebKit's objects belong.
void KIT_Complete(KitDeferred* d, std::string json) {
    struct Done {
        KitDeferred* d;
        std::string json;
    };
    g_main_context_invoke(
        nullptr,
        +[](gpointer p) -> gboolean {
            auto* done = static_cast<Done*>(p);
            // A page that has gone (reload, close) while the worker ran never hears of the result.
            if (done->d->serial == gContext.serial && gMain && !gMain->destroyed)
                replyValue(done->d->reply, done->d->jsc, done->json);
            // Released in either case, also when the answer was dropped because the serial no
            // longer matches.
            webkit_script_message_reply_unref(done->d->reply);
            g_object_unref(done->d->jsc);
            delete done->d;
            delete done;
            return G_SOURCE_REMOVE;
        },
        new Done{d, std::move(json)});
}

bool KIT_Debug() {
    return gDebug;
}

// ---- start-up operations ----
bool KIT_AppInit(int argc, char** argv) {
    int n = argc;
    char** v = argv;
    // GTK removes its own options from the copies, so the caller's count stays as it was.
    if (!gtk_init_check(&n, &v)) {
        std::fprintf(stderr, "launcher: cannot open the display\n");
        return false;
    }
    return true;
}

int KIT_AppLoop() {
    gtk_main();
    return 0;
}

void KIT_AppShutdown() {
    // A server that got Ctrl-C as the window closed keeps its console until it has stopped in order.
    bool expired = false;
    // Also wakes the blocking iteration below, which could otherwise sleep past the limit when no
    // other event arrives.
    guint timer = g_timeout_add_seconds(
        30,
        +[](gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (CONSOLE_OpenCount() > 0 && !expired) g_main_context_iteration(nullptr, TRUE);
    // The timer writes to a local variable, so it must not outlive this function. Once fired it
    // has removed itself, and removing it again would be an error.
    if (!expired) g_source_remove(timer);
}

void KIT_InstallDebugOutput() {
    gDebug = true;
}

// With severity 0 and subsystem 3, "hi" prints as "info:script: hi"; a number out of range just
// leaves its label out.
void KIT_DebugLine(int severity, int subsystem, const std::string& text) {
    if (!gDebug) return;
    static const char* severities[] = {"info:", "warning:", "error:"};
    static const char* subsystems[] = {"DOM: ", "csss!: ", "css: ", "script: "};
    std::string line;
    if (severity >= 0 && severity < 3) line += severities[severity];
    if (subsystem >= 0 && subsystem < 4) line += subsystems[subsystem];
    // Carriage returns become line feeds, so one message can span several lines.
    for (char c : text) line += c == '\r' ? '\n' : c;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

bool KIT_OpenArchive(const uint8_t* block, size_t size) {
    return gArchive.open(block, size);
}

KitWindow* KIT_CreateWindow(unsigned flags) {
    WebKitWebContext* web = webkit_web_context_get_default();
    // All windows share the default web context, and a scheme may be registered there once.
    if (!gSchemeRegistered) {
        gSchemeRegistered = true;
        webkit_web_context_register_uri_scheme(web, "this", onSchemeRequest, nullptr, nullptr);
        WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
        // Secure and CORS-enabled, or module scripts from it are refused.
        webkit_security_manager_register_uri_scheme_as_secure(sec, "this");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "this");
    }
    auto* w = new KitWindow;
    w->flags = flags;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(w->window), 320, 400);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kit", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::kit", G_CALLBACK(onScriptMessage), w);
    // Both properties can be set only at construction, hence g_object_new; the view then holds its
    // own reference to the manager.
    w->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    // The inspector needs both debug mode and the window's flag, and is fixed here, so a later
    // KIT_InstallDebugOutput would not turn it on.
    webkit_settings_set_enable_developer_extras(settings, gDebug && (flags & KIT_WINDOW_ENABLE_DEBUG));
    webkit_settings_set_allow_file_access_from_file_urls(settings, gDebug);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChanged), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(onLoadFailed), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(onWebProcessGone), w);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), w);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(onContextMenu), w);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(onDelete), w);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    if (flags & KIT_WINDOW_MAIN) gMain = w;
    return w;
}

void KIT_SetMediaType(KitWindow* w, const char* media) {
    w->media = media ? media : "";
    // Takes effect with the next KIT_LoadUrl, like the other globals.
    gGlobals.emplace_back("__kitMedia", KIT_JsonString(w->media));
}

void KIT_SetGlobalString(const char* name, const char* value) {
    gGlobals.emplace_back(name, KIT_JsonString(value));
}
void KIT_SetGlobalBool(const char* name, bool value) {
    gGlobals.emplace_back(name, value ? "true" : "false");
}

void KIT_LoadUrl(KitWindow* w, const std::string& url) {
    // The script is a snapshot of the globals at this moment; one set later needs another load to
    // reach the page.
    installUserScript(w);
    webkit_web_view_load_uri(w->view, url.c_str());
}

void KIT_SetWindowState(KitWindow* w, const char* state) {
    // Records the wish without showing anything yet; other states are ignored, and state must not
    // be null.
    if (g_str_equal(state, "shown")) w->wantShown = true;
}
