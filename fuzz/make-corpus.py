#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target under fuzz/corpus/<target>/: typical inputs
and the shapes that have hurt readers before (deep nesting, deep arrays, very long bodies,
cut-off and declared-entity documents). Run again after changing it; the files are kept in
the repository so that the test command runs every target over the same inputs."""

import os

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def reply(returned):
    return ('<?xml version="1.0" encoding="UTF-8"?><object type="SimpleObjectResponse"><child id="functionName">'
            '<string>f</string></child><child id="returnedValue">' + returned + "</child></object>")


def marker(i, uid_text=None):
    uid = uid_text if uid_text is not None else "10000003%05d" % i
    fields = [("UID", "string", "<![CDATA[%s]]>" % uid), ("UIDClean", "string", uid[:5] + uid[6:12]),
              ("vendorId", "int", "1"), ("tokenShortId", "int", "7"), ("statusCode", "int", "0"),
              ("unitTypeId", "int", "3"), ("hash", "string", "ab12"), ("unitMeasure", "string", "кг"),
              ("quantityPerUnit", "float", "1.5"), ("dateOfProduction", "int", "1609459200"),
              ("batchNumber", "string", "П&amp;1"), ("batchSize", "string", "10"),
              ("numberOfQualityPassport", "string", "1"), ("numberOfQualityPassportBlank", "string", "2"),
              ("expireTime", "int", "2592000"), ("creation_date", "int", "1609459201"),
              ("modification_date", "int", "1609459202"), ("specification", "string", "Спец")]
    children = "".join('<child id="%s"><%s>%s</%s></child>' % (k, t, v, t) for k, t, v in fields)
    return '<child id="%d"><object type="Marker" referenceid="%d">%s</object></child>' % (i, 900 + i, children)


def nested(levels, inner="x", tag="a"):
    return ("<%s>" % tag) * levels + inner + ("</%s>" % tag) * levels


def deep_arrays(levels):
    return '<array><child id="0">' * levels + "<int>1</int>" + "</child></array>" * levels


entities = ('<!DOCTYPE object [<!ENTITY a "aaaaaaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
            '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>')

# The search reply reader.
write("searchreader", "three-markers.xml", reply("<array>" + "".join(marker(i) for i in range(3)) + "</array>"))
write("searchreader", "indented.xml", reply("<array>\n  " + marker(0).replace("><", ">\n  <") + "\n</array>"))
write("searchreader", "deep-nesting-in-value.xml",
      reply("<array>" + marker(0).replace("<string>ab12</string>", "<string>" + nested(20000) + "</string>") +
            "</array>"))
write("searchreader", "deep-nesting-unclosed.xml", reply("<array>" * 20000))
write("searchreader", "deep-arrays.xml", reply(deep_arrays(2000)))
write("searchreader", "long-value.xml", reply("<array>" + marker(0, "1" * 20000) + "</array>"))
write("searchreader", "cut-off.xml", reply("<array>" + marker(0) + "</array>")[:400])
write("searchreader", "entities.xml", entities + reply("<array>" + marker(0).replace("ab12", "&c;&c;") + "</array>"))

# The reply queries of the other XML replies.
write("replyquery", "server-info.xml", reply(
    '<object type="ServerInfo"><child id="supportedAPIVersions"><array><child id="0"><string>0.2</string></child>'
    '</array></child><child id="supportedProtocols"><array><child id="0"><string>https</string></child></array>'
    '</child><child id="serverSSLFingerprint"><string>AB:CD</string></child></object>'))
write("replyquery", "vendor.xml", reply(
    '<object type="Vendor"><child id="vendorId"><int>7</int></child><child id="shortName"><string>Ромашка</string>'
    '</child><child id="markersPermitted"><int>500</int></child><child id="markersPrinted"><int>20</int></child>'
    "</object>"))
write("replyquery", "publication-results.xml", reply(
    "<array><child id=\"0\"><struct>" + "".join(
        '<child id="10000003%05d"><object type="MarkerResult"><child id="success"><string>%s</string></child>'
        '<child id="reason"><int>%d</int></child></object></child>' % (i, "true" if i % 2 else "false", i % 5)
        for i in range(6)) + "</struct></child></array>"))
write("replyquery", "catalogue.xml", reply(
    "<array>" + "".join(
        '<child id="%d"><object type="UnitType"><child id="unitTypeId"><int>%d</int></child><child id="name">'
        "<string>Товар %d</string></child><child id=\"groupId\"><int>1</int></child></object></child>" % (i, i, i)
        for i in range(3)) + "</array>"))
write("replyquery", "error.xml", reply(
    '<object type="Error"><child id="code"><string>TR_AUTH_FAILURE</string></child><child id="message">'
    "<string>no</string></child></object>"))
write("replyquery", "search-by-number.xml", reply("<array>" + marker(0) + marker(1) + "</array>"))
write("replyquery", "deep-nesting.xml", reply('<object type="Vendor"><child id="x">' + nested(20000) +
                                              "</child></object>"))
write("replyquery", "deep-nesting-unclosed.xml", reply("<a>" * 20000))
write("replyquery", "deep-arrays.xml", reply(deep_arrays(2000)))
write("replyquery", "long-body.xml", reply('<object type="Vendor"><child id="shortName"><string>' + "Я" * 50000 +
                                           "</string></child></object>"))
write("replyquery", "entities.xml", entities + reply('<object type="Vendor"><child id="shortName"><string>&c;&c;'
                                                     "</string></child></object>"))

# The identity files: identity.ini, then a NUL byte and identity.state.
identity = ("[identity]\nclientId=123456789\ncompanyName=\"ООО Ромашка\"\nsecret=" + "a" * 64 +
            "\nrangeFirst=1000000000000\nrangeLast=1000000999999\n")
state = "clientId=123456789\nrangeFirst=1000000000000\nrangeLast=1000000999999\nnext=1000000000005\n"
write("identity", "identity-and-state", identity + "\0" + state)
write("identity", "identity-without-state", identity)
write("identity", "state-of-another-range", identity + "\0" + state.replace("0999999", "0999998"))
write("identity", "exhausted-range", identity + "\0" + state.replace("next=1000000000005", "next=1000001000000"))
write("identity", "long-company-name", identity.replace("ООО Ромашка", "Ж" * 30000) + "\0" + state)
write("identity", "long-lines", "[identity]\nclientId=" + "9" * 50000 + "\n" + "x=" * 20000 + "\0" + "next=" +
      "1" * 20000)
write("identity", "no-sections", "\n".join("k%d=v" % i for i in range(5000)))

# The logo bitmap (WBMP: type, fixed header, width and height as multi-byte integers).
def multibyte(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


write("logo", "small.wbm", b"\0\0" + multibyte(16) + multibyte(2) + b"\xff\x00\x0f\xf0")
write("logo", "short-of-its-size.wbm", b"\0\0" + multibyte(8192) + multibyte(8192) + b"\x55" * 100)
write("logo", "too-wide.wbm", b"\0\0" + multibyte(8193) + multibyte(1))
write("logo", "endless-width.wbm", b"\0\0" + b"\xff" * 1000)
write("logo", "long-body.wbm", b"\0\0" + multibyte(800) + multibyte(400) + b"\xaa" * 100000)
write("logo", "empty.wbm", b"")
