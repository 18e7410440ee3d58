# The Linux program: Qt 6 Widgets and WebEngine, X11, libcurl, PulseAudio.
