"""Runs of the Windows program as a player starts it: without --url=, so
discovery, the update check and the production page address all go to the
test build's loopback servers (directory 127.0.0.2, community server
127.0.0.3), which each test scripts through tests/common/https_server.py.

Groups that use these run in a network namespace of their own
(own_network.sh, or unshare), so the fixed addresses never meet another
run's; where no server is started there, both addresses refuse at once and
the page is the community site's.
"""
import json

import harness
import https_server

DIRECTORY = '127.0.0.2'
COMMUNITY = '127.0.0.3'
COMMUNITY_PAGE = PAGE_URL = harness.COMMUNITY_PAGE
DIRECTORY_PATH = '/overlay/qsvo'
MANIFEST_PATH = '/downloads/overlay_version.json'
RELEASE_PATH = '/downloads/Quarrystone-VoiceOverlay.exe'


def start_servers():
    """The directory and the community server, answering 404 to everything
    until a test gives them answers."""
    servers = https_server.Servers(harness.certificates())
    servers.serve(DIRECTORY)
    servers.serve(COMMUNITY)
    return servers


def start(prefix, *args, env=None):
    """Starts the program and waits for its first navigation. Returns the
    run, the runtime's report of the environment's creation (which names
    the process and its command line) and the address navigated to."""
    overlay = harness.Overlay(prefix, *args, env=env)
    try:
        created, _ = overlay.wait_for_call('CreateCoreWebView2EnvironmentWithOptions')
        navigated, _ = overlay.wait_for_call('Navigate')
    except BaseException:
        overlay.close()
        raise
    return overlay, created, navigated['uri']


def hello(overlay, page):
    """The shell's hello as the page at `page` receives it."""
    _, during = overlay.post(page, {'type': 'shell/ready-query'})
    return [json.loads(line['json']) for line in during if line.get('call') == 'PostWebMessageAsJson'][-1]


def quit_run(overlay, page):
    """Quits from the page; returns the launcher's exit code."""
    overlay.post(page, {'type': 'shell/quit'})
    try:
        return overlay.wait_exit()
    finally:
        overlay.close()


# The shared start, under the name the groups know it by.
start_production = harness.start_production
