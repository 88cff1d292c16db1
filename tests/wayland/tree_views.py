"""The windows (views) in the tree of sway or i3, which have one shape: runs
`MSG -t get_tree` (swaymsg with SWAYSOCK from the environment, or i3-msg
with I3SOCK) and prints one line a window, tab-separated,
    focused floating urgent shell pid type rect output title
(focused, floating and urgent 1 or 0; shell xdg_shell for a native Wayland client,
xwayland for an X11 one on sway, x11 on i3; pid 0 where i3 does not know it;
type the container's, con when tiled, floating_con when floating (i3's
floating container around the window); rect that container's
x,y,width,height on the layout and output the width,height of
its output): the tiled windows first, then the floating ones in stacking
order, bottom to top.

    python3 tree_views.py MSG"""
import json
import subprocess
import sys


def views(node, floating, output, out):
    """floating: the floating container the node is in (i3 wraps each
    floating window in one; sway's floating window is one), or None."""
    if node.get("type") == "output":
        output = node.get("rect") or {}
    if "shell" in node or node.get("window"):
        out.append((floating, output, node))
    for child in node.get("nodes", []):
        views(child, floating, output, out)
    for child in node.get("floating_nodes", []):
        views(child, child, output, out)


def main():
    tree = subprocess.run([sys.argv[1], "-t", "get_tree"], check=True, stdout=subprocess.PIPE).stdout
    found = []
    views(json.loads(tree), None, {}, found)
    found.sort(key=lambda item: item[0] is not None)  # stable: each group keeps its order
    for floating, output, node in found:
        title = (node.get("name") or "").replace("\t", " ").replace("\n", " ")
        container = floating or node
        rect = container.get("rect") or {}
        print("\t".join([str(int(bool(node.get("focused")))), str(int(floating is not None)),
                         str(int(bool(node.get("urgent")))), node.get("shell", "x11"), str(node.get("pid") or 0),
                         str(container.get("type")),
                         ",".join(str(rect.get(k, 0)) for k in ("x", "y", "width", "height")),
                         ",".join(str(output.get(k, 0)) for k in ("width", "height")), title]))


main()
