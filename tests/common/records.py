"""What a program run leaves for the tests to read: its settings file (under
the platform's roaming folder) and the addresses it handed to the default
browser (written down, one a line, by the stand-in browser)."""
import os

SETTINGS_FOLDER = 'Quarrystone'
SETTINGS_FILE = 'overlay_settings.txt'


def read_text(path):
    """The file's text, or None while it does not exist."""
    try:
        with open(path, encoding='utf-8') as file:
            return file.read()
    except FileNotFoundError:
        return None


def settings_path(roaming):
    return os.path.join(roaming, SETTINGS_FOLDER, SETTINGS_FILE)


def settings_text(roaming):
    """The whole file, or None while there is none."""
    return read_text(settings_path(roaming))


def settings_values(roaming):
    """The file's key=value lines as a dict (the last line of a key wins);
    empty while there is no file."""
    text = settings_text(roaming) or ''
    return dict(line.split('=', 1) for line in text.splitlines() if '=' in line)


def opened_urls(log):
    """The addresses the stand-in browser has written down so far."""
    return (read_text(log) or '').splitlines()
