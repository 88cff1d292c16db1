"""The windows (views) in sway's tree: runs `SWAYMSG -t get_tree` (SWAYSOCK
from the environment) and prints one line a window, tab-separated,
    focused floating urgent shell pid title
(focused, floating and urgent 1 or 0; shell xdg_shell for a native Wayland client,
xwayland for an X11 one): the tiled windows first, then the floating ones in
sway's stacking order, bottom to top.

    python3 sway_views.py SWAYMSG"""
import json
import subprocess
import sys


def views(node, floating, out):
    if "shell" in node:
        out.append((floating, node))
    for child in node.get("nodes", []):
        views(child, floating, out)
    for child in node.get("floating_nodes", []):
        views(child, True, out)


def main():
    tree = subprocess.run([sys.argv[1], "-t", "get_tree"], check=True, stdout=subprocess.PIPE).stdout
    found = []
    views(json.loads(tree), False, found)
    found.sort(key=lambda item: item[0])  # stable: each group keeps its order
    for floating, node in found:
        title = (node.get("name") or "").replace("\t", " ").replace("\n", " ")
        print("\t".join([str(int(bool(node.get("focused")))), str(int(floating)),
                         str(int(bool(node.get("urgent")))), str(node.get("shell")), str(node.get("pid")), title]))


main()
