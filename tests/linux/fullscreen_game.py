"""A fullscreen X11 window of one colour that takes the focus, as a game
does, and writes each click and key it receives to standard output, one a
line ("click", "key NAME"). Tk asks the window manager for the fullscreen
state through _NET_WM_STATE."""
import sys
import tkinter

COLOUR = sys.argv[1] if len(sys.argv) > 1 else "#00c000"

root = tkinter.Tk(className="fullscreen-game")
root.title("fullscreen game")
root.configure(background=COLOUR, cursor="crosshair")
root.attributes("-fullscreen", True)


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


root.bind("<ButtonPress-1>", lambda e: (root.focus_force(), say("click")))
root.bind("<KeyPress>", lambda e: say("key " + e.keysym))
root.bind("<Map>", lambda e: say("mapped") if e.widget is root else None)
root.after(0, root.focus_force)
root.mainloop()
