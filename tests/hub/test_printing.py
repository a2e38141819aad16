"""POST /v1/cfe/<chave>/imprimir against a fake printer on 127.0.0.1: the
extrato's bytes arrive, paper out is reported in words and nothing is lost
(the coupon is printed once paper is back, and only then counts as the
original); who may print where."""

import json
import os
import subprocess
import unittest

from fakeprinter import PAPER_OUT, READY, PrinterHubTestCase
from hubtest import HUB, SALE, Hub, fields

TILL = {"Authorization": "Bearer token-do-caixa-1"}
OTHER = {"Authorization": "Bearer token-do-caixa-2"}
ADMIN = {"Authorization": "Bearer token-de-administrador"}


class PrintingTest(PrinterHubTestCase):
    config = ('[tokens]\n1 = "token-do-caixa-1"\n2 = "token-do-caixa-2"\n'
              '[administradores]\nsuporte = "token-de-administrador"\n')
    more_printers = 'quebrada = "tcp:127.0.0.1:1"\n'

    def print(self, key, headers, body=None):
        headers = dict(headers, **{"Content-Type": "application/json"})
        return self.hub.request("POST", f"/v1/cfe/{key}/imprimir", json.dumps(body or {}), headers)

    def sale(self):
        reply = self.assertReply(self.hub.form("enviardadosvenda", {"numero_caixa": 1, "dados_venda": SALE}, TILL),
                                 "EnviarDadosVenda", "06000")
        return fields(reply)[8]

    def test_paper_out_is_reported_and_the_coupon_printed_once_paper_is_back(self):
        key = self.sale()
        self.printer.set(PAPER_OUT)
        before = len(self.printer.received())
        status, body = self.print(key, TILL)
        self.assertEqual(status, 503, body)
        self.assertFalse(body["impresso"])
        self.assertIn("sem papel", body["estado_antes"])
        self.assertIn("reimprima", body["mensagem"])
        self.assertEqual(len(self.printer.received()), before)

        self.printer.set(READY)
        status, body = self.print(key, TILL)
        self.assertEqual(status, 200, body)
        self.assertEqual((body["impresso"], body["segunda_via"], body["estado_depois"]),
                         (True, False, "impressora pronta"))
        printed = self.printer.received()[before:]
        self.assertIn(("Extrato No. " + key[3:][31:37]).encode(), printed)
        self.assertNotIn(b"SEGUNDA VIA", printed)

        status, body = self.print(key, TILL)
        self.assertEqual((status, body["segunda_via"]), (200, True))
        self.assertIn(b"SEGUNDA VIA", self.printer.received())

    def test_who_may_print_where(self):
        key = self.sale()
        # Another till's token cannot speak for the coupon's till.
        self.assertEqual(self.print(key, OTHER)[0], 401)
        status, body = self.print(key, OTHER, {"numero_caixa": 2})
        self.assertEqual(status, 409)
        self.assertIn("caixa 2", body["erro"])
        # Choosing the printer is the administrator's.
        self.assertEqual(self.print(key, TILL, {"impressora": "balcao"})[0], 403)
        self.assertEqual(self.print(key, ADMIN, {"impressora": "balcao"})[0], 200)
        self.assertEqual(self.print(key, ADMIN, {"impressora": "nenhuma"})[0], 404)
        status, body = self.print(key, ADMIN, {"impressora": "quebrada"})
        self.assertEqual((status, body["impresso"]), (503, False))
        self.assertIn("nada foi impresso", body["mensagem"])
        self.assertEqual(self.print("CFe" + "1" * 44, TILL)[0], 404)
        self.assertEqual(self.hub.request("GET", f"/v1/cfe/{key}/imprimir", headers=TILL)[0], 405)
        self.assertEqual(self.print(key, {})[0], 401)

    def test_a_printer_configuration_that_cannot_work_is_refused_at_start(self):
        for n, printers in enumerate(('[impressoras]\nbalcao = "/dev/usb/lp0"\n[impressora_padrao]\n1 = "outra"\n',
                         '[impressoras]\nbalcao = "192.168.0.50:9100"\n',
                         '[impressoras]\n"com espaço" = "/dev/usb/lp0"\n',
                         '[console]\ntoken = "curto"\n')):
            directory = os.path.join(self.dir, f"recusado{n}")
            os.makedirs(directory)
            hub = Hub(directory, self.sat.env, printers, wait=False)
            run = subprocess.run([HUB, "--config", hub.config, "verificar"], capture_output=True, timeout=30)
            self.assertEqual(run.returncode, 2, printers)
            self.assertTrue(b"impressora" in run.stderr or b"console" in run.stderr, run.stderr)


if __name__ == "__main__":
    unittest.main()
