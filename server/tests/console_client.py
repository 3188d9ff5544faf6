"""A small client of the staff console for the tests: a cookie, the CSRF
token of the last page, form posts as the browser sends them."""
import http.client
import re
import urllib.parse

# An exam of two questions (free text, one choice) and answers to it.
DOC = "2|اكتب تعريفا|1|-1|هل هذا صحيح|3|2|نعم|لا"
ANSWERS = "2<:>اكتب تعريفا<:>1<:>جواب<:>هل هذا صحيح<:>3<:>2<:>[no]نعم<:>[on]لا"


def console_port(srv):
    """The console's port from the server's second line ("console on ...")."""
    line = srv._stdout.readline()
    if not line.startswith("console on "):
        raise AssertionError("no console: %r %s" % (line, srv.stderr_text()))
    return int(line.strip().rstrip("/").rsplit(":", 1)[1])


class Client:
    def __init__(self, port):
        self.port = port
        self.cookie = None
        self.csrf = None
        self.last_body = ""
        self.last_headers = {}

    def request(self, method, path, body=None, headers=None, binary=False):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        h = dict(headers or {})
        if self.cookie:
            h["Cookie"] = self.cookie
        c.request(method, "/" + path, body=body, headers=h)
        r = c.getresponse()
        data = r.read()
        headers = {k.lower(): v for k, v in r.getheaders()}
        c.close()
        self.last_headers = headers
        cookie = headers.get("set-cookie")
        if cookie:
            value = cookie.split(";", 1)[0]
            self.cookie = None if value.endswith("=") else value
        text = data if binary else data.decode("utf-8")
        if not binary:
            self.last_body = text
            m = re.search(r'name="csrf" value="([0-9a-f]+)"', text)
            if m:
                self.csrf = m.group(1)
        return r.status, headers, text

    def get(self, path, binary=False):
        return self.request("GET", path, binary=binary)

    def post(self, path, fields, csrf=True, site="same-origin"):
        fields = dict(fields)
        if csrf:
            if not self.csrf:
                self.get("exams")
            fields["csrf"] = self.csrf
        body = urllib.parse.urlencode(fields)
        return self.request("POST", path, body=body,
                            headers={"Content-Type": "application/x-www-form-urlencoded",
                                     "Sec-Fetch-Site": site})

    def login(self, user, password):
        status, _, _ = self.post("login", {"user": user, "password": password}, csrf=False)
        if status == 303:
            self.get("exams")
        return status
