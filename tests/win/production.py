"""The program's production start: no --url=, so discovery asks the directory
127.0.0.2 and the update check the community site 127.0.0.3. The tests run in
a network namespace of their own where nothing listens on those addresses:
both are refused at once, and the page is the community site's."""
import harness

PAGE_URL = 'https://127.0.0.3/overlay/'


def start_production(prefix, env=None, cwd=None):
    """Starts the program without --url= and waits until its web view is set up."""
    overlay = harness.Overlay(prefix, env=env, cwd=cwd)
    completed, before = overlay.wait_for(lambda line: line.get('completed') == 'controller')
    started, _ = overlay.wait_for(lambda line: line.get('raised') == 'NavigationStarting')
    if started['uri'] != PAGE_URL:
        overlay.close()
        raise AssertionError('the program opened %r, not the community page' % started['uri'])
    return overlay, before + [completed, started]
