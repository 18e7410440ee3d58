// The probe's commands for the start-up, update and settings tests.
#pragma once

int ReportWorkArea();                     // work-area: the primary work area
int WatchWindows(const wchar_t* stop);    // watch-windows STOP
int HoldFile(const wchar_t* path, const wchar_t* stop);  // hold-file PATH STOP
int HoldInstance(bool withWindow, const wchar_t* stop);  // hold-instance window|mutex STOP
