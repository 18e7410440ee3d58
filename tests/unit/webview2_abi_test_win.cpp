// The method tables of the web view interfaces, checked slot by slot against
// the runtime's published order: a missing or misplaced method would make the
// program call the wrong function of the real runtime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "webview/webview2.h"

namespace {

// g++ and clang (Itanium ABI) store a pointer to a virtual member function
// as 1 + the byte offset of its entry in the method table.
template <typename Member>
int SlotOf(Member member) {
    // In this ABI the pointer is two words: the function's address or table entry, then an
    // adjustment to the object pointer. A compiler that stores it differently stops here instead
    // of yielding wrong slots.
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    // A member pointer can't be cast to an integer, so its bytes are copied out.
    std::memcpy(words, &member, sizeof words);
    // For a function that is not virtual the first word is its address, which is even where
    // functions are aligned. The -1 can't equal an expected slot, as the smallest in the table is
    // 3, so a method that lost its "virtual" fails its row.
    if ((words[0] & 1) == 0) return -1;  // not virtual
    // Takes off the 1 and turns bytes into entries. With 8-byte pointers slot 3 lies at offset 24
    // and is stored as 25: (25 - 1) / 8 = 3.
    return static_cast<int>((words[0] - 1) / sizeof(void*));
}

// Slots count from 0 and include inherited methods. The three of IUnknown take 0 to 2, so an
// interface derived straight from it starts at 3. Controller2 continues its base: Controller's
// get_CoreWebView2 is at 25, so its own first method is at 26. Methods without a row still count
// through the rows after them: add_NewWindowRequested at 44 needs exactly 41 entries between
// IUnknown's and itself.
TEST(WebView2Abi, MethodsSitInTheRuntimesSlots) {
    static const struct {
        // The label a failure prints. It shortens the interface name, and "WebView" stands for
        // ICoreWebView2 itself.
        const char* method;
        // Worked out from the header's declaration when the table is built.
        int slot;
        // Written out by hand, independent of the header. When a row fails it is the declaration
        // that has to move, not this number.
        int expected;
    } cases[] = {
        {"EnvironmentOptions::get_AdditionalBrowserArguments",
         SlotOf(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3},
        {"EnvironmentOptions::put_AdditionalBrowserArguments",
         SlotOf(&ICoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments), 4},
        {"EnvironmentOptions::get_TargetCompatibleBrowserVersion",
         SlotOf(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
        {"EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount",
         SlotOf(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
        {"EnvironmentCompletedHandler::Invoke",
         SlotOf(&ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke), 3},
        {"ControllerCompletedHandler::Invoke",
         SlotOf(&ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke), 3},
        {"Environment::CreateCoreWebView2Controller",
         SlotOf(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3},
        {"Environment::remove_NewBrowserVersionAvailable",
         SlotOf(&ICoreWebView2Environment::remove_NewBrowserVersionAvailable), 7},
        {"Controller::put_Bounds", SlotOf(&ICoreWebView2Controller::put_Bounds), 6},
        {"Controller::Close", SlotOf(&ICoreWebView2Controller::Close), 24},
        {"Controller::get_CoreWebView2", SlotOf(&ICoreWebView2Controller::get_CoreWebView2), 25},
        {"Controller2::get_DefaultBackgroundColor",
         SlotOf(&ICoreWebView2Controller2::get_DefaultBackgroundColor), 26},
        {"Controller2::put_DefaultBackgroundColor",
         SlotOf(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
        {"Settings::put_IsStatusBarEnabled", SlotOf(&ICoreWebView2Settings::put_IsStatusBarEnabled), 10},
        {"Settings::put_AreDevToolsEnabled", SlotOf(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12},
        {"Settings::put_AreDefaultContextMenusEnabled",
         SlotOf(&ICoreWebView2Settings::put_AreDefaultContextMenusEnabled), 14},
        {"Settings::put_IsZoomControlEnabled", SlotOf(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18},
        {"WebView::get_Settings", SlotOf(&ICoreWebView2::get_Settings), 3},
        {"WebView::Navigate", SlotOf(&ICoreWebView2::Navigate), 5},
        {"WebView::NavigateToString", SlotOf(&ICoreWebView2::NavigateToString), 6},
        {"WebView::add_NavigationStarting", SlotOf(&ICoreWebView2::add_NavigationStarting), 7},
        {"WebView::remove_NavigationStarting", SlotOf(&ICoreWebView2::remove_NavigationStarting), 8},
        {"WebView::add_NavigationCompleted", SlotOf(&ICoreWebView2::add_NavigationCompleted), 15},
        {"WebView::remove_NavigationCompleted", SlotOf(&ICoreWebView2::remove_NavigationCompleted), 16},
        {"WebView::add_PermissionRequested", SlotOf(&ICoreWebView2::add_PermissionRequested), 23},
        {"WebView::remove_PermissionRequested", SlotOf(&ICoreWebView2::remove_PermissionRequested), 24},
        {"WebView::add_ProcessFailed", SlotOf(&ICoreWebView2::add_ProcessFailed), 25},
        {"WebView::remove_ProcessFailed", SlotOf(&ICoreWebView2::remove_ProcessFailed), 26},
        {"WebView::Reload", SlotOf(&ICoreWebView2::Reload), 31},
        {"WebView::PostWebMessageAsJson", SlotOf(&ICoreWebView2::PostWebMessageAsJson), 32},
        {"WebView::add_WebMessageReceived", SlotOf(&ICoreWebView2::add_WebMessageReceived), 34},
        {"WebView::remove_WebMessageReceived", SlotOf(&ICoreWebView2::remove_WebMessageReceived), 35},
        {"WebView::add_NewWindowRequested", SlotOf(&ICoreWebView2::add_NewWindowRequested), 44},
        {"WebView::remove_NewWindowRequested", SlotOf(&ICoreWebView2::remove_NewWindowRequested), 45},
        {"NavigationStartingArgs::get_Uri", SlotOf(&ICoreWebView2NavigationStartingEventArgs::get_Uri), 3},
        {"NavigationStartingArgs::put_Cancel", SlotOf(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
        {"NewWindowRequestedArgs::get_Uri", SlotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_Uri), 3},
        {"NewWindowRequestedArgs::put_Handled", SlotOf(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
        {"NewWindowRequestedArgs::get_IsUserInitiated",
         SlotOf(&ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated), 8},
        {"PermissionRequestedArgs::get_Uri", SlotOf(&ICoreWebView2PermissionRequestedEventArgs::get_Uri), 3},
        {"PermissionRequestedArgs::get_PermissionKind",
         SlotOf(&ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind), 4},
        {"PermissionRequestedArgs::put_State", SlotOf(&ICoreWebView2PermissionRequestedEventArgs::put_State), 7},
        {"NavigationCompletedArgs::get_IsSuccess",
         SlotOf(&ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess), 3},
        {"NavigationCompletedArgs::get_WebErrorStatus",
         SlotOf(&ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus), 4},
        {"ProcessFailedArgs::get_ProcessFailedKind",
         SlotOf(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
        {"WebMessageReceivedArgs::get_Source", SlotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_Source), 3},
        {"WebMessageReceivedArgs::get_WebMessageAsJson",
         SlotOf(&ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson), 4},
        {"NavigationStartingHandler::Invoke", SlotOf(&ICoreWebView2NavigationStartingEventHandler::Invoke), 3},
        {"NavigationCompletedHandler::Invoke", SlotOf(&ICoreWebView2NavigationCompletedEventHandler::Invoke), 3},
        {"NewWindowRequestedHandler::Invoke", SlotOf(&ICoreWebView2NewWindowRequestedEventHandler::Invoke), 3},
        {"PermissionRequestedHandler::Invoke", SlotOf(&ICoreWebView2PermissionRequestedEventHandler::Invoke), 3},
        {"ProcessFailedHandler::Invoke", SlotOf(&ICoreWebView2ProcessFailedEventHandler::Invoke), 3},
        {"WebMessageReceivedHandler::Invoke", SlotOf(&ICoreWebView2WebMessageReceivedEventHandler::Invoke), 3},
    };
    // EXPECT lets the remaining rows run. A method missing from an interface then shows as a run
    // of failures, each one slot too low, starting at the first row after the gap.
    for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

// These types cross the boundary to the runtime as raw bytes and integers, so a wrong size or
// value would compile and still be misread on the other side.
TEST(WebView2Abi, ValueTypesHaveTheRuntimesLayout) {
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    // Alpha comes first and blue last, which is not the byte order of a Windows COLORREF. With the
    // size fixed at four, red and green share the two bytes between.
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
    // The runtime writes the kind through a pointer, so the enumeration must be as wide as the
    // 32-bit value stored there.
    EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_KIND), 4u);
    // A token is one 64-bit value, filled in by an add_ method and handed back to the matching
    // remove_ method.
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
    // An enumerator without a value of its own takes the one after its predecessor, so leaving one
    // out shifts those behind it. Checking the constants by number catches that.
    EXPECT_EQ(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 14);
    EXPECT_EQ(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, 1);
    EXPECT_EQ(COREWEBVIEW2_PERMISSION_STATE_DENY, 2);
}

}  // namespace
