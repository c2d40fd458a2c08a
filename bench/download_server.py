"""A loopback HTTP/1.1 file server for bench/download: serves one file with sendfile, so that the
server is never what limits the clients being compared. HEAD and GET, Content-Length,
Accept-Ranges and "Range: bytes=N-". Prints its port, then serves until killed.
    python3 bench/download_server.py FILE"""
import os
import socket
import sys
import threading


def serve(conn, path):
    with conn, open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        buffer = b""
        while True:
            while b"\r\n\r\n" not in buffer:
                data = conn.recv(65536)
                if not data:
                    return
                buffer += data
            head, buffer = buffer.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method = lines[0].split(" ")[0]
            start = 0
            for line in lines[1:]:
                name, _, value = line.partition(":")
                value = value.strip()
                if name.lower() == "range" and value.startswith("bytes=") and value.endswith("-"):
                    start = min(int(value[6:-1]), size)
            status = "206 Partial Content" if start else "200 OK"
            extra = f"Content-Range: bytes {start}-{size - 1}/{size}\r\n" if start else ""
            conn.sendall((f"HTTP/1.1 {status}\r\nContent-Length: {size - start}\r\n"
                          f"Accept-Ranges: bytes\r\n{extra}Content-Type: application/octet-stream"
                          "\r\n\r\n").encode())
            if method == "GET":
                conn.sendfile(f, start, size - start)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        # As web servers do on kept-alive connections: without it the body of a second request
        # waits out the client's delayed ACK of its headers (Nagle), 40 ms on Linux.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn, sys.argv[1]), daemon=True).start()


if __name__ == "__main__":
    main()
