#include "GtkToolkit.h"

#include "SetupDialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <set>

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

// A key typed into a shown window, as the keyboard delivers it.
void SendKey(GtkWidget* inWindow, guint inKeyval)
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
    Settle(400);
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
    void FocusControl(Signature inControl) override
    {
        GObject* object = Object(inControl);
        if (object != nullptr && GTK_IS_WIDGET(object) && gtk_widget_get_can_focus(GTK_WIDGET(object)))
            gtk_window_set_focus(GTK_WINDOW(fWindow), GTK_WIDGET(object));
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
        if (!sScreenshotFolder.empty())
            DismissForPictures(alert);
        else
            gtk_dialog_run(GTK_DIALOG(alert));
        gtk_widget_destroy(alert);
    }

    void Show() override
    {
        gtk_widget_show(fWindow);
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
    // as a user would: Return in a field presses OK, Return and Escape
    // dismiss the alerts, Escape cancels.
    void RunForPictures()
    {
        // At the top of the screen, as a window manager places a tall window.
        gtk_window_move(GTK_WINDOW(fWindow), 0, 0);
        Photograph(fWindow, fName + ".png");
        gtk_expander_set_expanded(GTK_EXPANDER(Object('bADV')), TRUE); // as a click: its handler runs
        Photograph(fWindow, fName + "-advanced.png");
        gtk_expander_set_expanded(GTK_EXPANDER(Object('bADV')), FALSE);
        Settle(100);
        if (fName == "ConfigDSN") {
            // No name, then no server: two "Parameter missing." alerts.
            SetControlText('eDSN', "");
            TypeInField('eDSN', GDK_KEY_Return);
            SetControlText('eDSN', "Sample");
            SetControlText('eSRV', "");
            TypeInField('eSRV', GDK_KEY_Return);
            if (fAlerts != 2)
                Fail("Return in a field of " + fName + " did not press OK (" + std::to_string(fAlerts) + " alerts)");
            if (fQuit)
                Fail("an alert of " + fName + " closed the window");
            TypeInField('eSRV', GDK_KEY_Escape);
            if (!fQuit)
                Fail("Escape did not cancel " + fName);
        } else {
            // The focus is in the first empty field the connection needs.
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(fWindow));
            if (focus == nullptr || g_strcmp0(gtk_buildable_get_name(GTK_BUILDABLE(focus)), "ePWD") != 0)
                Fail("the focus of " + fName + " is not in the password field");
            SendKey(fWindow, GDK_KEY_Return);
            if (!fQuit)
                Fail("Return in a field of " + fName + " did not press OK");
        }
        if (!fQuit)
            Hit('CANC', 0);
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
    GMainLoop* fLoop = nullptr;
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
