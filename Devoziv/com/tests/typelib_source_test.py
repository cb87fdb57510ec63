"""The type library source's checks: a malformed source is refused with its line, never
turned into a contract that compiles but dispatches wrongly."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "typelib"))
import typelib  # noqa: E402

HEAD = "library L version=1.0 uuid=FCFDDA40-F75A-4FBD-89C6-5B609055097F lcid=0x409 help=\"L\"\n"
IFACE = "interface IA dual uuid=11111111-2222-3333-4444-555555555555\n"


class SourceChecks(unittest.TestCase):
    def test_malformed_sources_are_refused(self):
        cases = {
            "one DISPID for two members": IFACE + "  1 method a()\n  1 method b()\n",
            "get without output": IFACE + "  1 get a(long x)\n",
            "put without value": IFACE + "  1 put a()\n",
            "retval not last": IFACE + "  1 method a(out,retval long* x, long y)\n",
            "output not a pointer": IFACE + "  1 method a(out long x)\n",
            "unknown type": IFACE + "  1 method a(Nothing x)\n",
            "member declared twice": IFACE + "  1 get a(out,retval long* x)\n  1 get a(out,retval long* y)\n",
            "automatic DISPID on a dual interface": IFACE + "  auto method a()\n",
            "enumerator declared twice": "enum E\n  A = 0\nenum F\n  A = 1\n",
            "coclass of an unknown interface":
                "coclass C uuid=11111111-2222-3333-4444-555555555556 default=INone\n",
            "bad threading model": IFACE +
                "coclass C uuid=11111111-2222-3333-4444-555555555556 default=IA threading=Free\n",
            "malformed identifier": "interface IB dual uuid=1234\n",
        }
        for name, body in cases.items():
            with self.subTest(name):
                with self.assertRaises(typelib.SourceError):
                    typelib.parse(HEAD + body)

    def test_get_and_put_share_a_dispid_and_slots_follow_vtable_order(self):
        lib = typelib.parse(HEAD + IFACE + "  5 get a(out,retval long* v)\n  5 put a(long v)\n"
                            "  -4 method _NewEnum(out,retval IUnknown** e)\n")
        members = lib.interface("IA").members
        self.assertEqual([(m.slot, m.dispid, m.kind) for m in members],
                         [(7, 5, "get"), (8, 5, "put"), (9, -4, "method")])
        self.assertTrue(members[2].hidden)

    def test_library_source_parses_whole(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "typelib", "devoziv_lib.tl"), encoding="utf-8") as f:
            lib = typelib.parse(f.read())
        self.assertEqual(len(lib.coclasses), 66)
        self.assertEqual(sum(1 for c in lib.coclasses if c.creatable), 65)
        self.assertEqual(len(lib.enums), 31)
        kinds = [i.kind for i in lib.interfaces]
        self.assertEqual((kinds.count("dual"), kinds.count("events"), kinds.count("dispinterface")), (59, 13, 2))


if __name__ == "__main__":
    unittest.main()
