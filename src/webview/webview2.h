// The web view runtime's interface for the Windows files: the SDK's header
// when the build is given one (OVERLAY_WEBVIEW2_SDK), our own declaration
// otherwise. The interface ids and the loader's entry point are named here in
// both cases, under names that can't collide with the SDK's.
#pragma once

#ifdef OVERLAY_WEBVIEW2_SDK
#include <WebView2.h>
#else
#include "webview/webview2_abi.h"
#endif

// The one export of WebView2Loader.dll that the program takes by name.
inline constexpr wchar_t WebView2LoaderDll[] = L"WebView2Loader.dll";
inline constexpr char CreateEnvironmentExport[] = "CreateCoreWebView2EnvironmentWithOptions";
typedef HRESULT(STDAPICALLTYPE* CreateWebView2EnvironmentFunction)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr GUID WebView2EnvironmentOptionsId = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID WebView2EnvironmentCompletedHandlerId = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID WebView2ControllerCompletedHandlerId = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID WebView2Controller2Id = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID WebView2NavigationStartingHandlerId = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID WebView2NavigationCompletedHandlerId = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID WebView2NewWindowRequestedHandlerId = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID WebView2PermissionRequestedHandlerId = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID WebView2ProcessFailedHandlerId = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID WebView2WebMessageReceivedHandlerId = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
