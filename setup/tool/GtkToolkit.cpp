#include "GtkToolkit.h"

#include "HeadlessToolkit.h"
#include "SetupDialogs.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern const char kDialogsUI[];

namespace kyvo::setup {

namespace {

std::string sScreenshotFolder;
bool sScreenshotsFailed = false;

enum { kColumnItem, kColumnText };

// What a window manager adds around a window (title bar, borders), kept free
// of the screen's work area when a window is sized to fit it.
constexpr int kFrameAllowance = 48;
// A scrolled area never gets smaller than this to fit a screen.
constexpr int kMinScrolledHeight = 200;

// Lets GTK draw everything pending, for at least inMilliseconds.
void Settle(int inMilliseconds)
{
    gint64 until = g_get_monotonic_time() + static_cast<gint64>(inMilliseconds) * 1000;
    while (g_get_monotonic_time() < until) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
}

// A picture of a shown window; blank ones (one colour) are refused.
void Photograph(GtkWidget* inWindow, const std::string& inFile)
{
    Settle(400);
    GdkWindow* window = gtk_widget_get_window(inWindow);
    int width = window != nullptr ? gdk_window_get_width(window) : 0;
    int height = window != nullptr ? gdk_window_get_height(window) : 0;
    GdkPixbuf* picture = width > 0 && height > 0 ? gdk_pixbuf_get_from_window(window, 0, 0, width, height) : nullptr;
    if (picture == nullptr) {
        g_printerr("kyvo-setup: no picture of %s\n", inFile.c_str());
        sScreenshotsFailed = true;
        return;
    }
    std::set<uint32_t> colours;
    const int channels = gdk_pixbuf_get_n_channels(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    for (int y = 0; y < height && colours.size() < 3; y += 3)
        for (int x = 0; x < width && colours.size() < 3; x += 3) {
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    GError* error = nullptr;
    const std::string path = sScreenshotFolder + "/" + inFile;
    if (colours.size() < 3 || !gdk_pixbuf_save(picture, path.c_str(), "png", &error, nullptr)) {
        g_printerr("kyvo-setup: %s is blank or could not be saved%s%s\n", path.c_str(), error ? ": " : "",
                   error ? error->message : "");
        sScreenshotsFailed = true;
    }
    if (error != nullptr)
        g_error_free(error);
    g_object_unref(picture);
}

void Fail(const std::string& inWhy)
{
    g_printerr("kyvo-setup: %s\n", inWhy.c_str());
    sScreenshotsFailed = true;
}

// A key typed into a shown window, as the keyboard delivers it; then GTK
// draws for inSettle milliseconds.
void SendKey(GtkWidget* inWindow, guint inKeyval, int inSettle = 400)
{
    GdkWindow* window = gtk_widget_get_window(inWindow);
    if (window == nullptr)
        return;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), inKeyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = inKeyval;
        event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
    // A button pressed from the keyboard shows itself pressed for a moment
    // before its click.
    Settle(inSettle);
}

// The control a widget belongs to: the signature of its nearest ancestor
// (itself first) that is a control of the window, or "?" and its type.
std::string ControlOf(GtkWidget* inWidget, const std::string& inWindow)
{
    const std::vector<Signature>& controls = WindowControls(inWindow);
    for (GtkWidget* widget = inWidget; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
        std::string name = GTK_IS_BUILDABLE(widget) ? gtk_buildable_get_name(GTK_BUILDABLE(widget)) : "";
        // The halves of the user/system choice and of the arrows.
        if (name.rfind("rgTY", 0) == 0 || name.rfind("UpDn", 0) == 0)
            name = name.substr(0, 4);
        if (std::find(controls.begin(), controls.end(), SignatureFromName(name)) != controls.end())
            return name;
    }
    return inWidget != nullptr ? std::string("?") + G_OBJECT_TYPE_NAME(inWidget) : std::string("(none)");
}

class CGtkWindow : public CSetupWindow {
public:
    CGtkWindow(std::string inName, GtkBuilder* inBuilder, GtkWidget* inWindow)
        : fName(std::move(inName)), fBuilder(inBuilder), fWindow(inWindow)
    {
        g_object_ref_sink(fWindow);
        g_signal_connect(fWindow, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(fWindow, "key-press-event", G_CALLBACK(OnKeyPress), this);
        if (GtkTreeView* list = GTK_TREE_VIEW(Object('lvIM'))) {
            fStore = gtk_list_store_new(2, G_TYPE_INT, G_TYPE_STRING);
            gtk_tree_view_set_model(list, GTK_TREE_MODEL(fStore));
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            gtk_tree_view_insert_column_with_attributes(list, -1, "Format", renderer, "text", kColumnText, nullptr);
            g_signal_connect(gtk_tree_view_get_selection(list), "changed", G_CALLBACK(OnSelection), this);
            // A drag inserts the row at its new place, then deletes the old one.
            g_signal_connect(fStore, "row-deleted", G_CALLBACK(OnRowDeleted), this);
        }
    }

    ~CGtkWindow() override
    {
        gtk_widget_destroy(fWindow);
        g_object_unref(fWindow);
        if (fStore != nullptr)
            g_object_unref(fStore);
        g_object_unref(fBuilder);
        Settle(0);
    }

    std::string GetName() const override { return fName; }
    bool HasControl(Signature inControl) const override { return Object(inControl) != nullptr; }

    std::string GetControlText(Signature inControl) override
    {
        GObject* object = Object(inControl);
        if (object != nullptr && GTK_IS_ENTRY(object))
            return gtk_entry_get_text(GTK_ENTRY(object));
        return std::string();
    }
    void SetControlText(Signature inControl, const std::string& inText) override
    {
        GObject* object = Object(inControl);
        if (object != nullptr && GTK_IS_ENTRY(object))
            gtk_entry_set_text(GTK_ENTRY(object), inText.c_str());
    }
    int32_t GetControlValue(Signature inControl) override
    {
        if (inControl == 'rgTY') {
            GObject* system = gtk_builder_get_object(fBuilder, "rgTY2");
            return system != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(system)) ? 2 : 1;
        }
        GObject* object = Object(inControl);
        if (object == nullptr)
            return 0;
        if (GTK_IS_TOGGLE_BUTTON(object))
            return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(object)) ? 1 : 0;
        if (GTK_IS_EXPANDER(object))
            return gtk_expander_get_expanded(GTK_EXPANDER(object)) ? 1 : 0;
        return 0;
    }
    void SetControlValue(Signature inControl, int32_t inValue) override
    {
        ++fSetting; // what the code sets is no hit
        if (inControl == 'rgTY') {
            if (GObject* button = gtk_builder_get_object(fBuilder, inValue == 2 ? "rgTY2" : "rgTY1"))
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        } else if (GObject* object = Object(inControl)) {
            if (GTK_IS_TOGGLE_BUTTON(object))
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(object), inValue != 0);
            else if (GTK_IS_EXPANDER(object))
                gtk_expander_set_expanded(GTK_EXPANDER(object), inValue != 0);
        }
        --fSetting;
    }
    void ShowControl(Signature inControl, bool inShow) override
    {
        if (GObject* object = Object(inControl); object != nullptr && GTK_IS_WIDGET(object))
            gtk_widget_set_visible(GTK_WIDGET(object), inShow);
    }
    void ActivateControl(Signature inControl, bool inActive) override
    {
        if (GObject* object = Object(inControl); object != nullptr && GTK_IS_WIDGET(object))
            gtk_widget_set_sensitive(GTK_WIDGET(object), inActive);
    }
    bool GetControlBounds(Signature inControl, Bounds& outBounds) override
    {
        GObject* object = Object(inControl);
        if (object == nullptr || !GTK_IS_WIDGET(object))
            return false;
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(object), &allocation);
        outBounds = Bounds{allocation.y, allocation.x, allocation.y + allocation.height,
                           allocation.x + allocation.width};
        return true;
    }
    // The boxes of the .ui place the buttons below the advanced view, out of
    // its scrolled area.
    void SetControlBounds(Signature, const Bounds&) override {}
    Bounds GetContentBounds() override
    {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(fWindow), &width, &height);
        return Bounds{0, 0, height, width};
    }
    // The window takes the size its content needs, within the screen: the
    // scrolled area holds what does not fit.
    void SetContentBounds(const Bounds&) override
    {
        FitScrolledAreaToScreen();
        GtkRequisition minimum;
        GtkRequisition natural;
        gtk_widget_get_preferred_size(fWindow, &minimum, &natural);
        gtk_window_resize(GTK_WINDOW(fWindow), std::max(natural.width, 1), std::max(natural.height, 1));
    }

    void InstallHandler(Signature inControl, ControlHandler inHandler) override
    {
        fHandlers[inControl] = inHandler;
        if (inControl == 'rgTY') {
            // The user/system pair: the button turned on is the hit.
            for (const char* id : {"rgTY1", "rgTY2"})
                if (GObject* button = gtk_builder_get_object(fBuilder, id)) {
                    g_object_set_data(button, "kyvo-signature", GUINT_TO_POINTER(inControl));
                    g_signal_connect(button, "toggled", G_CALLBACK(OnToggled), this);
                }
            return;
        }
        if (inControl == 'UpDn') {
            for (const char* id : {"UpDn-up", "UpDn-down"})
                if (GObject* button = gtk_builder_get_object(fBuilder, id))
                    g_signal_connect(button, "clicked", G_CALLBACK(OnArrow), this);
            return;
        }
        GObject* object = Object(inControl);
        if (object == nullptr)
            return;
        g_object_set_data(object, "kyvo-signature", GUINT_TO_POINTER(inControl));
        if (GTK_IS_TOGGLE_BUTTON(object))
            g_signal_connect(object, "toggled", G_CALLBACK(OnToggled), this);
        else if (GTK_IS_EXPANDER(object))
            g_signal_connect(object, "notify::expanded", G_CALLBACK(OnExpanded), this);
        else if (GTK_IS_BUTTON(object))
            g_signal_connect(object, "clicked", G_CALLBACK(OnClicked), this);
    }

    void SetDefaultButtons(Signature inDefault, Signature inCancel) override
    {
        fCancel = inCancel;
        GObject* button = Object(inDefault);
        if (button != nullptr && GTK_IS_WIDGET(button)) {
            gtk_widget_set_can_default(GTK_WIDGET(button), TRUE);
            gtk_window_set_default(GTK_WINDOW(fWindow), GTK_WIDGET(button));
        }
        // Return in any field of the window presses the default button.
        GSList* objects = gtk_builder_get_objects(fBuilder);
        for (GSList* item = objects; item != nullptr; item = item->next)
            if (GTK_IS_ENTRY(item->data))
                gtk_entry_set_activates_default(GTK_ENTRY(item->data), TRUE);
        g_slist_free(objects);
    }
    // Before the window shows, the control is only noted: GTK 3 keeps a focus
    // set on a hidden window apart from the containers' focus children, so
    // Tab would then start again from the first field. Show grabs it.
    void FocusControl(Signature inControl) override
    {
        GObject* object = Object(inControl);
        if (object == nullptr || !GTK_IS_WIDGET(object) || !gtk_widget_get_can_focus(GTK_WIDGET(object)))
            return;
        fFocus = GTK_WIDGET(object);
        if (gtk_widget_get_visible(fWindow))
            gtk_widget_grab_focus(fFocus);
    }
    void SetTitle(const std::string& inTitle) override { gtk_window_set_title(GTK_WINDOW(fWindow), inTitle.c_str()); }

    void SetListRows(const std::vector<std::pair<int32_t, std::string>>& inRows) override
    {
        if (fStore == nullptr)
            return;
        ++fSetting;
        gtk_list_store_clear(fStore);
        for (const auto& [item, text] : inRows)
            gtk_list_store_insert_with_values(fStore, nullptr, -1, kColumnItem, item, kColumnText, text.c_str(), -1);
        --fSetting;
    }
    void RevealListRow(int32_t inItem) override
    {
        GtkTreeIter iter;
        GtkTreeModel* model = GTK_TREE_MODEL(fStore);
        if (model == nullptr || !gtk_tree_model_get_iter_first(model, &iter))
            return;
        do {
            gint item = 0;
            gtk_tree_model_get(model, &iter, kColumnItem, &item, -1);
            if (item == inItem) {
                GtkTreeView* list = GTK_TREE_VIEW(Object('lvIM'));
                GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
                gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
                gtk_tree_view_scroll_to_cell(list, path, nullptr, FALSE, 0, 0);
                gtk_tree_path_free(path);
                return;
            }
        } while (gtk_tree_model_iter_next(model, &iter));
    }

    // Return presses its OK, Escape closes it.
    void RunAlert(const std::string& inTitle, const std::string& inText) override
    {
        GtkWidget* alert = gtk_message_dialog_new(GTK_WINDOW(fWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                  GTK_BUTTONS_OK, "%s", inTitle.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", inText.c_str());
        gtk_window_set_title(GTK_WINDOW(alert), inTitle.c_str());
        gtk_dialog_set_default_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
        ++fAlerts;
        fLastAlert = inText;
        if (!sScreenshotFolder.empty())
            DismissForPictures(alert);
        else
            gtk_dialog_run(GTK_DIALOG(alert));
        gtk_widget_destroy(alert);
    }

    // The default answer has the keyboard, so that Return gives it; Escape
    // and the close button answer as it does. The other is drawn as the
    // one that destroys something, with its mnemonic (Alt and its letter).
    bool AskToConfirm(const std::string& inTitle, const std::string& inText, const std::string& inConfirm,
                      const std::string& inKeep) override
    {
        GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(fWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                     GTK_BUTTONS_NONE, "%s", inTitle.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", inText.c_str());
        gtk_window_set_title(GTK_WINDOW(question), inTitle.c_str());
        GtkWidget* keep = gtk_dialog_add_button(GTK_DIALOG(question), ("_" + inKeep).c_str(), GTK_RESPONSE_CANCEL);
        GtkWidget* confirm =
            gtk_dialog_add_button(GTK_DIALOG(question), ("_" + inConfirm).c_str(), GTK_RESPONSE_ACCEPT);
        gtk_style_context_add_class(gtk_widget_get_style_context(confirm), "destructive-action");
        gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
        gtk_widget_grab_focus(keep);
        const int response = gtk_dialog_run(GTK_DIALOG(question));
        gtk_widget_destroy(question);
        return response == GTK_RESPONSE_ACCEPT;
    }

    bool WaitWhileWorking(int inFd, const std::string& inMessage) override
    {
        // What could be changed or pressed now waits for the work; Cancel
        // stays. The keyboard comes back where it was.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(fWindow));
        if (focus != nullptr)
            g_object_ref(focus);
        std::vector<std::pair<GtkWidget*, bool>> idle;
        for (const char* id : {"scroll", "TEST", "OK  "}) {
            GObject* object = gtk_builder_get_object(fBuilder, id);
            if (object == nullptr || !GTK_IS_WIDGET(object))
                continue;
            idle.emplace_back(GTK_WIDGET(object), gtk_widget_get_sensitive(GTK_WIDGET(object)));
            gtk_widget_set_sensitive(GTK_WIDGET(object), FALSE);
        }
        // The message with a spinner, and a busy pointer over the window.
        GObject* status = gtk_builder_get_object(fBuilder, "working");
        GObject* label = gtk_builder_get_object(fBuilder, "tWRK");
        GObject* spinner = gtk_builder_get_object(fBuilder, "sWRK");
        if (label != nullptr && GTK_IS_LABEL(label))
            gtk_label_set_text(GTK_LABEL(label), inMessage.c_str());
        if (spinner != nullptr && GTK_IS_SPINNER(spinner))
            gtk_spinner_start(GTK_SPINNER(spinner));
        if (status != nullptr && GTK_IS_WIDGET(status)) {
            gtk_widget_show(GTK_WIDGET(status));
            SetContentBounds(GetContentBounds());
        }
        GdkWindow* window = gtk_widget_get_window(fWindow);
        GdkCursor* busy = window != nullptr ? gdk_cursor_new_from_name(gdk_window_get_display(window), "progress")
                                            : nullptr;
        if (busy != nullptr)
            gdk_window_set_cursor(window, busy);

        fWorkCancelled = false;
        fWorkEnded = false;
        fWorkLoop = g_main_loop_new(nullptr, FALSE);
        const guint watch =
            g_unix_fd_add(inFd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnWorkEnded, this);
        g_main_loop_run(fWorkLoop);
        if (!fWorkEnded)
            g_source_remove(watch);
        g_main_loop_unref(fWorkLoop);
        fWorkLoop = nullptr;

        if (busy != nullptr) {
            gdk_window_set_cursor(window, nullptr);
            g_object_unref(busy);
        }
        if (spinner != nullptr && GTK_IS_SPINNER(spinner))
            gtk_spinner_stop(GTK_SPINNER(spinner));
        if (status != nullptr && GTK_IS_WIDGET(status)) {
            gtk_widget_hide(GTK_WIDGET(status));
            SetContentBounds(GetContentBounds());
        }
        for (const auto& [widget, sensitive] : idle)
            gtk_widget_set_sensitive(widget, sensitive);
        if (focus != nullptr) {
            if (gtk_widget_is_sensitive(focus) && gtk_widget_is_visible(focus))
                gtk_widget_grab_focus(focus);
            g_object_unref(focus);
        }
        return !fWorkCancelled;
    }

    void Show() override
    {
        gtk_widget_show(fWindow);
        if (fFocus != nullptr)
            gtk_widget_grab_focus(fFocus);
        gtk_window_present(GTK_WINDOW(fWindow));
    }
    void Hide() override { gtk_widget_hide(fWindow); }

    void RunModal() override
    {
        if (!sScreenshotFolder.empty()) {
            RunForPictures();
            return;
        }
        fLoop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(fLoop);
        g_main_loop_unref(fLoop);
        fLoop = nullptr;
    }
    void QuitModal() override
    {
        fQuit = true;
        if (fLoop != nullptr)
            g_main_loop_quit(fLoop);
    }

private:
    GObject* Object(Signature inControl) const
    {
        return inControl == 0 ? nullptr : gtk_builder_get_object(fBuilder, SignatureName(inControl).c_str());
    }

    void Hit(Signature inControl, int32_t inPart)
    {
        if (fSetting > 0)
            return;
        // While work runs only Cancel counts (Escape, the close button): it
        // ends the work, not the window.
        if (fWorkLoop != nullptr) {
            if (inControl == 'CANC' || inControl == fCancel) {
                fWorkCancelled = true;
                g_main_loop_quit(fWorkLoop);
            }
            return;
        }
        auto found = fHandlers.find(inControl);
        if (found != fHandlers.end() && found->second != nullptr)
            found->second(*this, inControl, inPart);
    }

    // The largest scrolled area the screen's work area leaves room for,
    // beside the rest of the window and what a window manager adds.
    void FitScrolledAreaToScreen()
    {
        GObject* scroll = gtk_builder_get_object(fBuilder, "scroll");
        GdkDisplay* display = gtk_widget_get_display(fWindow);
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (scroll == nullptr || !GTK_IS_SCROLLED_WINDOW(scroll) || monitor == nullptr)
            return;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroll);
        // The rest of the window: its height with the area at its present size.
        gtk_scrolled_window_set_max_content_height(scrolled, -1);
        int windowMinimum = 0;
        int windowNatural = 0;
        int scrollMinimum = 0;
        int scrollNatural = 0;
        gtk_widget_get_preferred_height(fWindow, &windowMinimum, &windowNatural);
        gtk_widget_get_preferred_height(GTK_WIDGET(scrolled), &scrollMinimum, &scrollNatural);
        const int room = area.height - kFrameAllowance - (windowNatural - scrollNatural);
        gtk_scrolled_window_set_max_content_height(scrolled, std::max(room, kMinScrolledHeight));
    }

    // The pictures the screenshot script asks for; then the keyboard is tried
    // as a user would: Tab goes from field to field in the order they are on
    // screen, Return in a field presses OK, Return and Escape dismiss the
    // alerts, Escape cancels; and the connection test shows that it works
    // and ends at Cancel.
    void RunForPictures()
    {
        // At the top of the screen, as a window manager places a tall window.
        gtk_window_move(GTK_WINDOW(fWindow), 0, 0);
        if (fName == "DriverConnect") {
            // The keyboard starts in the first field the connection needs,
            // User, and Tab takes it to the password, as GTK first shows it.
            if (ControlOf(gtk_window_get_focus(GTK_WINDOW(fWindow)), fName) != "eUID")
                Fail("the focus of " + fName + " is not in the user field");
            TypeText("emile");
            SendKey(fWindow, GDK_KEY_Tab, 50);
            if (ControlOf(gtk_window_get_focus(GTK_WINDOW(fWindow)), fName) != "ePWD")
                Fail("Tab from the user field of " + fName + " went to " +
                     ControlOf(gtk_window_get_focus(GTK_WINDOW(fWindow)), fName));
            TypeText("pw");
        }
        Photograph(fWindow, fName + ".png");
        CheckTabOrder("closed");
        gtk_expander_set_expanded(GTK_EXPANDER(Object('bADV')), TRUE); // as a click: its handler runs
        Photograph(fWindow, fName + "-advanced.png");
        CheckTabOrder("advanced");
        gtk_expander_set_expanded(GTK_EXPANDER(Object('bADV')), FALSE);
        Settle(100);
        if (fName == "ConfigDSN") {
            CheckTestCancel();
            // No name, then no server, then a port that is no number: three
            // alerts, and the window stays.
            SetControlText('eDSN', "");
            TypeInField('eDSN', GDK_KEY_Return);
            SetControlText('eDSN', "Sample");
            SetControlText('eSRV', "");
            TypeInField('eSRV', GDK_KEY_Return);
            SetControlText('eSRV', "db.example.com");
            SetControlText('ePRT', "abc");
            TypeInField('ePRT', GDK_KEY_Return);
            if (fAlerts != 3)
                Fail("Return in a field of " + fName + " did not press OK (" + std::to_string(fAlerts) + " alerts)");
            if (fLastAlert.find("Port must be a number") == std::string::npos)
                Fail("OK with the port abc was not refused for it: " + fLastAlert);
            if (fQuit)
                Fail("an alert of " + fName + " closed the window");
            TypeInField('eSRV', GDK_KEY_Escape);
            if (!fQuit)
                Fail("Escape did not cancel " + fName);
        } else {
            TypeInField('ePWD', GDK_KEY_Return);
            if (!fQuit)
                Fail("Return in a field of " + fName + " did not press OK");
        }
        if (!fQuit)
            Hit('CANC', 0);
    }

    // Text typed key by key into the field that has the keyboard.
    void TypeText(const std::string& inText)
    {
        for (char c : inText)
            SendKey(fWindow, gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c))), 10);
    }

    // Tab from the first field once round the window: the controls it visits
    // come in the order they are on screen (WindowControls), and every field
    // shown is among them.
    void CheckTabOrder(const std::string& inView)
    {
        const std::vector<Signature>& controls = WindowControls(fName);
        GtkWidget* first = nullptr;
        for (Signature control : controls) {
            GObject* object = Object(control);
            if (object != nullptr && GTK_IS_ENTRY(object) && gtk_widget_is_visible(GTK_WIDGET(object))) {
                first = GTK_WIDGET(object);
                break;
            }
        }
        if (first == nullptr) {
            Fail(fName + " has no field");
            return;
        }
        gtk_widget_grab_focus(first);
        Settle(50);
        std::vector<std::string> walk = {ControlOf(first, fName)};
        for (int i = 0; i < 100; ++i) {
            SendKey(fWindow, GDK_KEY_Tab, 0);
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(fWindow));
            if (focus == first)
                break;
            walk.push_back(ControlOf(focus, fName));
        }
        std::string shown;
        for (const std::string& name : walk)
            shown += " " + name;
        ptrdiff_t last = -1;
        for (const std::string& name : walk) {
            const auto found = std::find(controls.begin(), controls.end(), SignatureFromName(name));
            // The two arrows are one control: it comes twice.
            const ptrdiff_t position = found - controls.begin();
            if (found == controls.end() || position < last || (position == last && name != "UpDn")) {
                Fail("Tab in " + fName + " (" + inView + ") is not in the order on screen:" + shown);
                return;
            }
            last = position;
        }
        for (Signature control : controls) {
            GObject* object = Object(control);
            if (object != nullptr && GTK_IS_ENTRY(object) && gtk_widget_is_visible(GTK_WIDGET(object)) &&
                std::find(walk.begin(), walk.end(), SignatureName(control)) == walk.end())
                Fail("Tab in " + fName + " (" + inView + ") never reaches " + SignatureName(control) + ":" + shown);
        }
    }

    // The test against a server that takes the connection and never
    // answers: the window shows that it works, and Cancel ends the attempt
    // (the test's helper is killed: the server sees the connection close).
    void CheckTestCancel()
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Fail("no listening socket for the connection test");
            if (listener >= 0)
                close(listener);
            return;
        }
        SetControlText('eSRV', "127.0.0.1");
        SetControlText('ePRT', std::to_string(ntohs(address.sin_port)));
        // Time limits far beyond the wait for the connection to close below.
        SetControlText('eCTM', "600");
        SetControlText('eLTM', "600");
        const int alerts = fAlerts;
        fPeer = -1;
        fPeerArrived = false;
        fShowedWork = false;
        const guint watch = g_unix_fd_add(listener, G_IO_IN, OnTestPeer, this);
        // As a click: the button takes the keyboard. Returns once the test
        // has ended: OnTestPeer presses Cancel.
        gtk_widget_grab_focus(GTK_WIDGET(Object('TEST')));
        gtk_button_clicked(GTK_BUTTON(Object('TEST')));
        if (!fPeerArrived)
            g_source_remove(watch);
        close(listener);
        if (fPeer < 0) {
            Fail("the connection test never reached the server" + (fAlerts != alerts ? ": " + fLastAlert : ""));
            return;
        }
        if (!fShowedWork)
            Fail("the window did not show that the test works");
        if (fAlerts != alerts)
            Fail("a cancelled test showed an alert: " + fLastAlert);
        if (fQuit)
            Fail("Cancel during the test closed the window");
        GObject* status = gtk_builder_get_object(fBuilder, "working");
        if (status == nullptr || gtk_widget_get_visible(GTK_WIDGET(status)) ||
            gdk_window_get_cursor(gtk_widget_get_window(fWindow)) != nullptr ||
            !gtk_widget_get_sensitive(GTK_WIDGET(Object('OK  '))))
            Fail("the window still looks busy after the test");
        if (ControlOf(gtk_window_get_focus(GTK_WINDOW(fWindow)), fName) != "TEST")
            Fail("the keyboard is not back on Test after the test");
        // The test's connection closes: its helper is gone. It would
        // otherwise wait for the time limit of 600 s.
        bool closed = false;
        char bytes[4096];
        pollfd peer{fPeer, POLLIN, 0};
        while (!closed && poll(&peer, 1, 20000) > 0) {
            ssize_t got = read(fPeer, bytes, sizeof(bytes));
            closed = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
        }
        if (!closed)
            Fail("Cancel did not end the connection test");
        close(fPeer);
        fPeer = -1;
    }
    static gboolean OnTestPeer(gint inListener, GIOCondition, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        self->fPeerArrived = true;
        self->fPeer = accept4(inListener, nullptr, nullptr, SOCK_CLOEXEC);
        // The test now waits on the server.
        GObject* status = gtk_builder_get_object(self->fBuilder, "working");
        self->fShowedWork = status != nullptr && gtk_widget_get_visible(GTK_WIDGET(status)) &&
                            gdk_window_get_cursor(gtk_widget_get_window(self->fWindow)) != nullptr &&
                            !gtk_widget_get_sensitive(GTK_WIDGET(self->Object('OK  ')));
        Photograph(self->fWindow, self->fName + "-testing.png");
        gtk_button_clicked(GTK_BUTTON(self->Object('CANC')));
        return G_SOURCE_REMOVE;
    }

    void TypeInField(Signature inField, guint inKeyval)
    {
        FocusControl(inField);
        Settle(50);
        SendKey(fWindow, inKeyval);
    }

    // The first alert is photographed and dismissed with Return, the next
    // with Escape; an alert that stays is a failure.
    void DismissForPictures(GtkWidget* inAlert)
    {
        int response = GTK_RESPONSE_NONE;
        const gulong handler = g_signal_connect(inAlert, "response", G_CALLBACK(OnAlertResponse), &response);
        // As while the alert runs: Escape closes it without destroying it.
        const gulong keep = g_signal_connect(inAlert, "delete-event", G_CALLBACK(gtk_true), nullptr);
        gtk_widget_show_all(inAlert);
        const bool first = fAlerts == 1;
        if (first)
            Photograph(inAlert, "alert.png");
        else
            Settle(200);
        SendKey(inAlert, first ? GDK_KEY_Return : GDK_KEY_Escape);
        g_signal_handler_disconnect(inAlert, handler);
        g_signal_handler_disconnect(inAlert, keep);
        const int expected = first ? GTK_RESPONSE_OK : GTK_RESPONSE_DELETE_EVENT;
        if (response != expected)
            Fail(std::string(first ? "Return" : "Escape") + " did not dismiss the alert (response " +
                 std::to_string(response) + ")");
    }
    static void OnAlertResponse(GtkDialog*, gint inResponse, gpointer inResponseOut)
    {
        *static_cast<int*>(inResponseOut) = inResponse;
    }

    static gboolean OnWorkEnded(gint, GIOCondition, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        self->fWorkEnded = true;
        g_main_loop_quit(self->fWorkLoop);
        return G_SOURCE_REMOVE;
    }

    static Signature SignatureOf(gpointer inObject)
    {
        return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(inObject), "kyvo-signature"));
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        self->Hit('CANC', 0);
        return TRUE; // the window is destroyed by its owner
    }
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* inEvent, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        if (inEvent->keyval != GDK_KEY_Escape || self->fCancel == 0)
            return FALSE;
        self->Hit(self->fCancel, 0);
        return TRUE;
    }
    static void OnClicked(GtkButton* inButton, gpointer inSelf)
    {
        static_cast<CGtkWindow*>(inSelf)->Hit(SignatureOf(inButton), 0);
    }
    static void OnToggled(GtkToggleButton* inButton, gpointer inSelf)
    {
        // A radio pair toggles both buttons: the one turned on is the hit.
        if (GTK_IS_RADIO_BUTTON(inButton) && !gtk_toggle_button_get_active(inButton))
            return;
        static_cast<CGtkWindow*>(inSelf)->Hit(SignatureOf(inButton), 0);
    }
    static void OnExpanded(GObject* inExpander, GParamSpec*, gpointer inSelf)
    {
        static_cast<CGtkWindow*>(inSelf)->Hit(SignatureOf(inExpander), 0);
    }
    static void OnArrow(GtkButton* inButton, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        const bool up = g_strcmp0(gtk_buildable_get_name(GTK_BUILDABLE(inButton)), "UpDn-up") == 0;
        self->Hit('UpDn', up ? kPartUpArrow : kPartDownArrow);
    }
    static void OnSelection(GtkTreeSelection* inSelection, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        if (self->fSetting > 0 || !gtk_tree_selection_get_selected(inSelection, &model, &iter))
            return;
        gint item = 0;
        gtk_tree_model_get(model, &iter, kColumnItem, &item, -1);
        ListRowSelected(item);
    }
    static void OnRowDeleted(GtkTreeModel* inModel, GtkTreePath*, gpointer inSelf)
    {
        auto* self = static_cast<CGtkWindow*>(inSelf);
        if (self->fSetting > 0)
            return;
        std::vector<int32_t> items;
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter_first(inModel, &iter)) {
            do {
                gint item = 0;
                gtk_tree_model_get(inModel, &iter, kColumnItem, &item, -1);
                items.push_back(item);
            } while (gtk_tree_model_iter_next(inModel, &iter));
        }
        ListRowsReordered(*self, items);
    }

    std::string fName;
    GtkBuilder* fBuilder;
    GtkWidget* fWindow;
    GtkListStore* fStore = nullptr;
    GtkWidget* fFocus = nullptr; // the control FocusControl named
    GMainLoop* fLoop = nullptr;
    GMainLoop* fWorkLoop = nullptr; // while WaitWhileWorking runs
    bool fWorkCancelled = false;
    bool fWorkEnded = false;
    std::string fLastAlert; // the text of the last alert
    // The test of the connection test's Cancel (RunForPictures).
    int fPeer = -1;
    bool fPeerArrived = false;
    bool fShowedWork = false;
    std::map<Signature, ControlHandler> fHandlers;
    Signature fCancel = 0;
    int fAlerts = 0;
    int fSetting = 0;
    bool fQuit = false;
};

class CGtkToolkit : public CSetupToolkit {
public:
    std::unique_ptr<CSetupWindow> CreateWindow(const std::string& inName, int32_t& outStatus,
                                               std::string& outWhy) override
    {
        outStatus = 0;
        GtkBuilder* builder = gtk_builder_new();
        gchar* ids[] = {const_cast<gchar*>(inName.c_str()), nullptr};
        GError* error = nullptr;
        if (gtk_builder_add_objects_from_string(builder, kDialogsUI, -1, ids, &error) == 0) {
            outWhy = std::string("The window ") + inName + " could not be loaded: " +
                     (error != nullptr ? error->message : "unknown error");
            if (error != nullptr)
                g_error_free(error);
            g_object_unref(builder);
            outStatus = -1;
            return nullptr;
        }
        GObject* window = gtk_builder_get_object(builder, inName.c_str());
        if (window == nullptr || !GTK_IS_WINDOW(window)) {
            outWhy = "No window named " + inName;
            g_object_unref(builder);
            outStatus = -1;
            return nullptr;
        }
        return std::make_unique<CGtkWindow>(inName, builder, GTK_WIDGET(window));
    }
};

} // namespace

std::unique_ptr<CSetupToolkit> CreateGtkToolkit(std::string& outWhy)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        outWhy = "No window can be shown: the display cannot be opened.";
        return nullptr;
    }
    return std::make_unique<CGtkToolkit>();
}

void SetScreenshotFolder(const std::string& inFolder)
{
    sScreenshotFolder = inFolder;
}

bool ScreenshotsSucceeded()
{
    return !sScreenshotsFailed;
}

} // namespace kyvo::setup
