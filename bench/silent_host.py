# Accepts connections on PORT of every loopback address and never answers them; creates
# the file READY once it listens. Run by bench/window_measure.bash.
import socket
import sys

port, ready = int(sys.argv[1]), sys.argv[2]
try:
    server = socket.create_server(("", port), family=socket.AF_INET6, dualstack_ipv6=True)
except OSError as error:
    sys.exit(f"silent host: port {port}: {error.strerror}")
open(ready, "w").close()
held = []
while True:
    held.append(server.accept()[0])
