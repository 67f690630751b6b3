#!/usr/bin/python3
"""Builds samples/form.pdf: a one-page PDF form with text fields (one of them
in a "person" group), a check box, a radio group and two choice fields. Run
with the Debian python3 (python3-reportlab):

    /usr/bin/python3 samples/make_sample_form.py
"""
import os

from reportlab.lib.pagesizes import A5
from reportlab.pdfgen import canvas

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "form.pdf")
c = canvas.Canvas(out, pagesize=A5, invariant=1)
c.setTitle("quirepad sample form")
form = c.acroForm
c.setFont("Helvetica", 11)
y = 540
for label in ("First name", "Last name", "Notes", "Subscribe", "Size", "Colour", "Topics"):
    c.drawString(30, y + 5, label)
    y -= 50
form.textfield(name="person.first", value="Ada", x=130, y=540, width=200, height=20)
form.textfield(name="person.last", value="Lovelace", x=130, y=490, width=200, height=20)
form.textfield(name="notes", value="", x=130, y=430, width=200, height=30, fieldFlags="multiline")
form.checkbox(name="subscribe", checked=True, x=130, y=390, size=16)
form.radio(name="size", value="small", selected=False, x=130, y=340, size=16)
form.radio(name="size", value="large", selected=True, x=170, y=340, size=16)
form.choice(name="colour", value="green", options=["red", "green", "blue"], x=130, y=290, width=120, height=20)
form.listbox(name="topics", value="poetry", options=["maths", "poetry", "engines"], x=130, y=220,
             width=120, height=60)
c.showPage()
c.save()
