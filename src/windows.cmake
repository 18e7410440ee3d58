# The Windows program: Win32, WebView2, WinHTTP, CNG, WASAPI.
